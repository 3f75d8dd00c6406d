// PNG files read back as moravel-render writes them: files made by the test
// byte by byte (tests/support/crafted_files.h), read as libvips reads them;
// and a table of damaged and foreign ones, each refused saying what is
// wrong, in words written out by hand.

#include "formats/picture_formats.h"
#include "tests/formats/picture_files_fixture.h"
#include "tests/support/crafted_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace moravel {
namespace {

using test::CraftedPixels;
using test::craftedPixels;
using test::craftedPng;
using test::pngChunk;
using test::pngHeaderData;
using test::PngRecipe;

using PngReaderTest = test::PictureFilesTest;

// The same pixels are packed in different ways, by compression level and by the size of the IDAT
// chunks. None of that may change what is read, because the chunks' data form one stream wherever
// it is cut.
TEST_F(PngReaderTest, OurLayoutReadsAsLibvipsReadsIt)
{
    // The last value has the bytes 0xE9 and 0xFF, which are Latin-1, the encoding of tEXt, and not
    // valid UTF-8. They must come through unchanged.
    const test::TextPairs text{{"moravel.version", "1"}, {"Title", "x=y"}, {"Comment", "caf\xe9 \xff"}};
    const struct {
        const char *name;
        CraftedPixels pixels;
        PngRecipe recipe;
    } cases[] = {
        {"1x1 grey", craftedPixels(1, 1, 1), {}},
        {"grey, every filter", craftedPixels(37, 11, 1), {.text = text}},
        {"colour, every filter", craftedPixels(41, 10, 3), {.text = text}},
        {"stored rows", craftedPixels(50, 9, 3), {.level = 0}},
        // The stream cut into many chunks, one byte each in the end.
        {"IDAT chunks of 7 bytes", craftedPixels(64, 30, 1), {.text = text, .idatBytes = 7}},
        {"IDAT chunks of 1 byte", craftedPixels(5, 5, 3), {.idatBytes = 1}},
        // An empty IDAT chunk among the others.
        {"an empty IDAT", craftedPixels(20, 20, 1),
         {.idatBytes = 64, .editChunks = [](std::vector<std::string> &chunks) {
              // The list starts with IHDR, without the file's signature. This recipe has no text,
              // so position 2 is right after the first IDAT chunk.
              chunks.insert(chunks.begin() + 2, pngChunk("IDAT", ""));
          }}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::expectHolds(write("crafted.png", craftedPng(c.pixels, c.recipe)), c.pixels, c.recipe.text);
    }
}

TEST_F(PngReaderTest, ANulInsideATextIsKeptAsPartOfTheValue)
{
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal. As a plain C string the value would end at the
    // NUL, and the test would write and expect just "100".
    const std::string path =
        write("crafted.png", craftedPng(craftedPixels(3, 2, 1), {.text = {{"moravel.iterations", "100\0junk"s}, {"k", ""}}}));
    const auto reader = openPictureReader(path);
    EXPECT_EQ(reader->text(), (std::vector<TextEntry>{{"moravel.iterations", "100\0junk"s}, {"k", ""}}));
}

// A chunk list with the chunk of `type` replaced by `chunk`.
std::function<void(std::vector<std::string> &)> replacing(std::string_view type, std::string chunk)
{
    // The returned function runs later, inside craftedPng(), so it holds its own copy of the type;
    // a captured string_view could outlive the characters it points to.
    return [type = std::string(type), chunk](std::vector<std::string> &chunks) {
        // A chunk begins with its four length bytes, so the type is at bytes 4 to 7. Every chunk
        // of that type is replaced, not just the first.
        for (std::string &c : chunks)
            if (c.compare(4, 4, type) == 0)
                c = chunk;
    };
}

// A file whose header alone matters: the pixel data is 64 zero bytes whatever size the header
// gives. It therefore suits only cases that are refused before a row is read.
std::string headerOnly(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0)
{
    return std::string(test::kPngSignature) + pngChunk("IHDR", pngHeaderData(width, height, depth, colourType, interlace))
           + pngChunk("IDAT", test::zlibStream(std::string(64, '\0'))) + pngChunk("IEND", "");
}

// Changing one bit is sure to make the last byte wrong. On a zlib stream that byte belongs to the
// Adler-32, on a whole file to the CRC of IEND. The string must not be empty.
void flipLastBit(std::string &bytes) { bytes.back() = char(bytes.back() ^ 1); }

// Each kind of damage is made at the layer it is meant for, with the layers around it kept sound:
// editRows changes the filtered rows before compression, editStream the zlib stream before it is
// cut into chunks, and editChunks the finished chunks. Otherwise an outer checksum would fail
// first and hide the message under test.
TEST_F(PngReaderTest, DamagedOrForeignFilesAreRefusedSayingWhat)
{
    // A row of 37 grey pixels takes 38 bytes with its filter byte in front, so the five rows make
    // 190. The edits below count in these 38s: removing that many drops one row, and byte 38 * 2
    // is the filter byte of row 2, counted from 0. Losing a single byte leaves the last row
    // incomplete, so it too reads as 4 of 5 rows.
    const CraftedPixels grey = craftedPixels(37, 5, 1);
    // The damaged copies rely on this layout: IHDR at byte 8 with its CRC at 29, IDAT at 33 with
    // its type at 37, and IEND in the last 12 bytes. So f.size() - 13 is the last byte of IDAT's
    // CRC, and 33 + 6 the third letter of its type.
    const std::string good = craftedPng(grey);
    // Without text the first IDAT chunk starts at byte 8 + 25.
    const std::string ok(" is not a picture moravel-render writes");
    // Each entry has a name, the file's bytes, the exact message and a flag. The flag is true
    // where the header, the text or the framing of the first chunks already gives the fault away,
    // and false where it lies in the pixel data, its checksums or what follows them. A new case
    // has to set it by how far into the file its fault is.
    const std::vector<test::RefusedFile> cases = {
        // The pixel data, its chunks' CRCs made after the damage.
        {"Adler-32 flipped", craftedPng(grey, {.editStream = flipLastBit}),
         "the compressed pixel data fails its checksum", false},
        {"a stored byte flipped", craftedPng(grey, {.level = 0, .editStream = [](std::string &s) { s[20] ^= 4; }}),
         "the compressed pixel data fails its checksum", false},
        {"a damaged zlib header", craftedPng(grey, {.editStream = [](std::string &s) { s[1] ^= 1; }}),
         "the compressed pixel data is damaged (incorrect header check)", false},
        {"a row too few", craftedPng(grey, {.editRows = [](std::string &r) { r.resize(r.size() - 38); }}),
         "the compressed pixel data holds only 4 of 5 rows", false},
        {"a row too many", craftedPng(grey, {.editRows = [](std::string &r) { r += std::string(38, '\0'); }}),
         "the compressed pixel data holds more than 5 rows", false},
        {"a byte too few", craftedPng(grey, {.editRows = [](std::string &r) { r.pop_back(); }}),
         "the compressed pixel data holds only 4 of 5 rows", false},
        {"filter type 5", craftedPng(grey, {.editRows = [](std::string &r) { r[38 * 2] = 5; }}),
         "row 2 has filter type 5, which PNG does not have", false},
        {"bytes after the stream", craftedPng(grey, {.editStream = [](std::string &s) { s += "xyz"; }}),
         "3 bytes follow the end of the compressed pixel data", false},
        {"the stream cut short", craftedPng(grey, {.editStream = [](std::string &s) { s.resize(s.size() - 4); }}),
         "the compressed pixel data is cut short before its end and checksum", false},
        // The chunks.
        {"IDAT's CRC", [&] { std::string f = good; f[f.size() - 13] ^= 0x10; return f; }(),
         "chunk IDAT's CRC is wrong (at byte 33)", false},
        {"IHDR's CRC", [&] { std::string f = good; f[29] ^= 0x10; return f; }(),
         "chunk IHDR's CRC is wrong (at byte 8)", true},
        {"IEND's CRC", [&] { std::string f = good; flipLastBit(f); return f; }(),
         "chunk IEND's CRC is wrong (at byte " + std::to_string(good.size() - 12) + ")", false},
        {"a damaged chunk type", [&] { std::string f = good; f[33 + 6] = '@'; return f; }(),
         "the chunk at byte 33 has a damaged header", true},
        {"cut inside IDAT", good.substr(0, 50), "the file ends inside chunk IDAT at byte 33", true},
        {"cut inside IHDR", good.substr(0, 20), "the file ends inside chunk IHDR at byte 8", true},
        {"cut after the signature", good.substr(0, 8), "the file ends after 8 bytes, before its IEND chunk", true},
        {"no IEND", good.substr(0, good.size() - 12),
         "the file ends after " + std::to_string(good.size() - 12) + " bytes, before its IEND chunk", false},
        {"bytes after IEND", good + "\n\n\n", "3 bytes follow its IEND chunk", false},
        {"IEND with data", craftedPng(grey, {.editChunks = replacing("IEND", pngChunk("IEND", "x"))}),
         "chunk IEND is not empty", false},
        {"tEXt first", craftedPng(grey, {.text = {{"a", "b"}}, .editChunks = [](std::vector<std::string> &c) {
                                       // The recipe's text puts a tEXt chunk right after IHDR, so
                                       // the swap brings it to the front with both CRCs still
                                       // right.
                                       std::swap(c[0], c[1]);
                                   }}),
         "its first chunk is tEXt, not IHDR", true},
        {"IHDR of 12 bytes", craftedPng(grey, {.editChunks = replacing("IHDR", pngChunk("IHDR", std::string(12, '\1')))}),
         "chunk IHDR holds 12 bytes, not 13", true},
        {"IHDR twice", craftedPng(grey, {.editChunks = [](std::vector<std::string> &c) { c.insert(c.begin() + 1, c[0]); }}),
         "it has a second IHDR chunk", true},
        {"no IDAT", std::string(test::kPngSignature) + pngChunk("IHDR", pngHeaderData(2, 2, 8, 0)) + pngChunk("IEND", ""),
         "it ends (chunk IEND) before any pixel data", true},
        {"no width", headerOnly(0, 5, 8, 0), "chunk IHDR gives a size of 0x5 pixels", true},
        {"too wide", headerOnly(1000001, 1, 8, 0),
         "a picture of 1000001x1 pixels is larger than moravel-render writes (1 to 1000000 pixels a side)", true},
        {"compression 1", [] {
             std::string h = pngHeaderData(2, 2, 8, 0);
             // Width and height take four bytes each, bit depth and colour type one each, which
             // puts the compression method at byte 10. The change comes before pngChunk() computes
             // the CRC, so the method is the only thing wrong.
             h[10] = 1;
             // IEND and pixel data can be left out because the header is refused before either
             // would be looked for.
             return std::string(test::kPngSignature) + pngChunk("IHDR", h);
         }(), "compression method 1 is not PNG's", true},
        {"interlace 2", headerOnly(2, 2, 8, 0, 2), "interlace method 2 is not PNG's", true},
        {"4-bit RGB", headerOnly(2, 2, 4, 2), "colour type 2 with bit depth 4 is not PNG's", true},
        {"colour type 5", headerOnly(2, 2, 8, 5), "colour type 5 with bit depth 8 is not PNG's", true},
        {"a tEXt without NUL", craftedPng(grey, {.editChunks = [](std::vector<std::string> &c) {
                                               // Inserted by hand since a recipe's text comes as
                                               // pairs, while this chunk is to have a keyword and
                                               // nothing to end it.
                                               c.insert(c.begin() + 1, pngChunk("tEXt", "moravel.kind"));
                                           }}),
         "a tEXt chunk has no NUL after its keyword", true},
        {"a keyword with a newline", craftedPng(grey, {.text = {{"moravel\n", "x"}}}),
         "a tEXt chunk's keyword is not one PNG allows", true},
        {"an empty keyword", craftedPng(grey, {.text = {{"", "x"}}}), "a tEXt chunk's keyword is not one PNG allows", true},
        {"a keyword of 80 letters", craftedPng(grey, {.text = {{std::string(80, 'k'), "x"}}}),
         "a tEXt chunk's keyword is not one PNG allows", true},
        {"a megabyte of text", craftedPng(grey, {.text = {{"a", std::string(1 << 20, 'x')}}}),
         "more than 1048576 bytes of text before the pixel data", true},
        // Not what moravel-render writes.
        {"1-bit grey", headerOnly(8, 8, 1, 0), "1-bit grey" + ok, true},
        {"2-bit grey", headerOnly(8, 8, 2, 0), "2-bit grey" + ok, true},
        {"4-bit grey", headerOnly(8, 8, 4, 0), "4-bit grey" + ok, true},
        {"16-bit grey", headerOnly(8, 8, 16, 0), "16-bit grey" + ok, true},
        {"16-bit RGB", headerOnly(8, 8, 16, 2), "16-bit RGB" + ok, true},
        {"a palette", headerOnly(8, 8, 8, 3), "a palette picture" + ok, true},
        {"a 1-bit palette", headerOnly(8, 8, 1, 3), "a palette picture" + ok, true},
        {"grey and alpha", headerOnly(8, 8, 8, 4), "8-bit grey with alpha" + ok, true},
        {"RGB and alpha", headerOnly(8, 8, 16, 6), "16-bit RGB with alpha" + ok, true},
        {"interlaced", headerOnly(8, 8, 8, 0, 1), "an interlaced PNG" + ok, true},
        {"a pHYs chunk", craftedPng(grey, {.editChunks = [](std::vector<std::string> &c) {
                                         // Nine bytes is the proper length of a pHYs chunk, so it
                                         // is refused for its kind and not for its form.
                                         c.insert(c.begin() + 1, pngChunk("pHYs", std::string(9, '\0')));
                                     }}),
         "a PNG with a pHYs chunk" + ok, true},
        {"a PLTE chunk", craftedPng(grey, {.editChunks = [](std::vector<std::string> &c) {
                                         // Three bytes make one whole palette entry, again so that
                                         // only the presence of the chunk counts.
                                         c.insert(c.begin() + 1, pngChunk("PLTE", std::string(3, '\0')));
                                     }}),
         "a PNG with a PLTE chunk" + ok, true},
        {"tEXt after the pixels", craftedPng(grey, {.editChunks = [](std::vector<std::string> &c) {
                                                  // The length of 3 is given because the text has a
                                                  // NUL in the middle, where a plain C string would
                                                  // stop. end() - 1 places the chunk between the last
                                                  // IDAT and IEND, so it is met only after the pixel
                                                  // data.
                                                  c.insert(c.end() - 1, pngChunk("tEXt", std::string("a\0b", 3)));
                                              }}),
         "a PNG with a tEXt chunk after its pixel data" + ok, false},
    };
    expectRefusals("crafted.png", cases);
}

} // namespace
} // namespace moravel
