// TIFF files read back as moravel-render writes them: files made by the
// test byte by byte (tests/support/crafted_files.h), read as libvips reads
// them; and a table of damaged and foreign ones, each refused saying what
// is wrong, in words written out by hand.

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
using test::craftedTiff;
using test::TiffRecipe;
using test::TiffTag;

using TiffReaderTest = test::PictureFilesTest;

// The tiles' byte counts (tag 325, written as LONG) stored as LONG8, which
// BigTIFF allows as well.
void tileCountsAsLong8(std::vector<TiffTag> &tags)
{
    // Taken by reference, because the matching tag is replaced in place.
    for (TiffTag &tag : tags) {
        if (tag.tag != 325)
            continue;
        std::vector<std::uint64_t> counts;
        for (std::size_t i = 0; i < tag.count; ++i) {
            std::uint64_t count = 0;
            // A LONG is four bytes with the lowest first, so the bytes are taken from 3 down to 0:
            // 10 27 00 00 in hexadecimal gives 0x2710, which is 10000. The cast to uint8_t matters
            // where char is signed: a byte of 0x80 or more would otherwise be negative and set all
            // the higher bits.
            for (int byte = 3; byte >= 0; --byte)
                count = count << 8 | std::uint8_t(tag.values[4 * i + std::size_t(byte)]);
            counts.push_back(count);
        }
        // This overwrites the tag the counts were read from, so it has to come after the loop. The
        // number of values stays the same; each now takes eight bytes instead of four.
        tag = test::long8Tag(325, counts);
    }
}

TEST_F(TiffReaderTest, OurLayoutReadsAsLibvipsReadsIt)
{
    // The description stores pairs as key=value lines, so a value with an equals sign of its own
    // checks that a line is split at the first one.
    const test::TextPairs text{{"moravel.version", "1"}, {"Title", "x=y"}};
    // Tiles are 256 pixels a side. 300x20 therefore needs two tiles across and one down, and
    // 300x513 two across and three down, where the last tile holds only 44 columns and one row of
    // the picture. 256x256 fills a single tile with no padding.
    const struct {
        const char *name;
        CraftedPixels pixels;
        TiffRecipe recipe;
    } cases[] = {
        {"1x1 grey", craftedPixels(1, 1, 1), {}},
        {"grey, two tiles across", craftedPixels(300, 20, 1), {.text = text}},
        {"colour, tiles on both edges", craftedPixels(300, 513, 3), {.text = text}},
        {"colour, one whole tile", craftedPixels(256, 256, 3), {}},
        // Tags that describe the file and change nothing in its pixels.
        {"a Software tag", craftedPixels(20, 20, 1),
         {.editTags = [](std::vector<TiffTag> &tags) { tags.push_back(test::asciiTag(305, std::string("x\0", 2))); }}},
        {"without resolution", craftedPixels(20, 20, 1), {.editTags = [](std::vector<TiffTag> &tags) {
                                                              // 282, 283 and 296 are TIFF's horizontal resolution,
                                                              // vertical resolution and their unit. All three go
                                                              // together, so that no unit is left without its
                                                              // numbers.
                                                              test::removeTag(tags, 282);
                                                              test::removeTag(tags, 283);
                                                              test::removeTag(tags, 296);
                                                          }}},
        {"counts as LONG8", craftedPixels(300, 20, 1), {.editTags = tileCountsAsLong8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::expectHolds(write("crafted.tif", craftedTiff(c.pixels, c.recipe)), c.pixels, c.recipe.text);
    }
}

TEST_F(TiffReaderTest, ANulInsideTheDescriptionIsKeptAsPartOfTheValue)
{
    using namespace std::string_literals;
    // The s suffix keeps the whole value: a plain literal would end at its NUL and become "100",
    // and the test would check nothing. The kind comes second on purpose, since a reader that
    // stopped at the first NUL would lose that pair as well.
    const std::string path =
        write("crafted.tif", craftedTiff(craftedPixels(3, 2, 1), {.text = {{"moravel.iterations", "100\0junk"s}, {"moravel.kind", "julia"}}}));
    const auto reader = openPictureReader(path);
    EXPECT_EQ(reader->text(),
              (std::vector<TextEntry>{{"moravel.iterations", "100\0junk"s}, {"moravel.kind", "julia"}}));
}

// A recipe that sets one tag.
TiffRecipe withTag(TiffTag tag)
{
    // The tag is captured by copy, because the recipe is used after this function has returned.
    // Only the directory changes and the tiles stay as they were, which is how a byte count can
    // claim 100000 bytes that its tile does not have.
    return {.editTags = [tag](std::vector<TiffTag> &tags) { test::setTag(tags, tag); }};
}

// What a missing tag leads to depends on the tag. Without 325 the directory is incomplete and the
// refusal says so; without 317 TIFF's default applies, and the refusal speaks of predictor 1.
TiffRecipe withoutTag(std::uint16_t number)
{
    return {.editTags = [number](std::vector<TiffTag> &tags) { test::removeTag(tags, number); }};
}

TiffRecipe withTile(std::size_t index, std::function<void(std::string &)> edit)
{
    // The edit gets the tile's finished zlib stream, not its pixels, and runs for the tile with
    // this index alone. The byte count in the file follows the edited length: three bytes appended
    // to a stream are reported as following the compressed data, not as missing from the count.
    return {.editTile = [index, edit](std::size_t i, std::string &tile) {
                if (i == index)
                    edit(tile);
            }};
}

TEST_F(TiffReaderTest, DamagedOrForeignFilesAreRefusedSayingWhat)
{
    // Two tiles across, one down.
    const CraftedPixels grey = craftedPixels(300, 20, 1);
    // For the cases that need three samples a pixel, such as 16-bit RGB or separate colour planes;
    // the others use the grey picture.
    const CraftedPixels colour = craftedPixels(300, 20, 3);
    // Filled in while the good file is made, by a recipe that only looks at tile 1 and changes
    // nothing. That tile ends the file, so cutting 100 bytes off must leave lastTileBytes - 100 of
    // it, and the expected message is put together from this number.
    std::size_t lastTileBytes = 0;
    const std::string good = craftedTiff(grey, {.editTile = [&](std::size_t i, std::string &t) {
                                                    if (i == 1)
                                                        lastTileBytes = t.size();
                                                }});
    // Ends the messages for files of a kind moravel-render does not write. Messages about damage
    // name the fault without it.
    const std::string ok(" is not a picture moravel-render writes");
    const auto u64 = [](std::uint64_t v) { return std::to_string(v); };
    // A row gives a name, the file's bytes, the expected message and a flag. The flag is false in
    // the rows about a tile's data and true in those about the header, the directory or a foreign
    // kind of TIFF.
    const std::vector<test::RefusedFile> cases = {
        // The tiles.
        {"Adler-32 flipped", craftedTiff(grey, withTile(1, [](std::string &t) { t.back() ^= 1; })),
         "tile 1's compressed data fails its checksum", false},
        {"a stored byte flipped", craftedTiff(grey, withTile(0, [](std::string &t) {
                                                    // 65536 zero bytes are one whole grey tile, 256 by
                                                    // 256. At level 0 zlib stores them unpacked, so byte
                                                    // 100 lies past the stream's few header bytes and is
                                                    // a pixel. With it flipped the stream still decodes
                                                    // to its full length, and nothing but the checksum
                                                    // can tell.
                                                    std::string raw(65536, '\0');
                                                    t = test::zlibStream(raw, 0);
                                                    t[100] ^= 1;
                                                })),
         "tile 0's compressed data fails its checksum", false},
        {"the file ends inside the last tile", good.substr(0, good.size() - 100),
         "tile 1 holds " + u64(lastTileBytes - 100) + " of " + u64(lastTileBytes) + " bytes", false},
        {"a tile claims more than its pixels compress to", craftedTiff(grey, withTag(test::longTag(325, {100000, 100}))),
         "tile 0 claims 100000 bytes, more than its pixels compress to", false},
        {"a tile decodes short", craftedTiff(grey, withTile(0, [](std::string &t) { t = test::zlibStream(std::string(1000, '\0')); })),
         "tile 0 decodes to 1000 of 65536 bytes", false},
        {"a tile decodes long", craftedTiff(grey, withTile(1, [](std::string &t) { t = test::zlibStream(std::string(70000, '\0')); })),
         "tile 1 decodes to more than 65536 bytes", false},
        {"bytes after a tile's stream", craftedTiff(grey, withTile(0, [](std::string &t) { t += "abc"; })),
         "3 bytes follow tile 0's compressed data", false},
        {"a tile's stream cut short", craftedTiff(grey, withTile(0, [](std::string &t) { t.resize(t.size() / 2); })),
         "tile 0's compressed data is cut short", false},
        {"an empty tile", craftedTiff(grey, withTag(test::longTag(325, {0, 10}))), "tile 0 is empty", false},
        {"a damaged zlib header", craftedTiff(grey, withTile(0, [](std::string &t) { t[0] = 0x77; })),
         "tile 0's compressed data is damaged (incorrect header check)", false},
        // The header and the directory.
        {"a directory beyond the end", [&] {
             std::string f = good;
             // Bytes 8 to 15 of a BigTIFF header hold the first directory's offset, lowest byte
             // first, so these four make 0x3b9aca00. The upper four are left alone: they are
             // already 0 in a file this small.
             f[8] = char(0x00), f[9] = char(0xca), f[10] = char(0x9a), f[11] = char(0x3b);  // 1000000000
             return f;
         }(),
         "its first directory's offset, 1000000000, lies outside the file", true},
        {"cut inside the directory", good.substr(0, 100), "the file ends inside its first directory", true},
        {"cut inside the header", good.substr(0, 10), "the file ends inside its TIFF header", true},
        {"a damaged BigTIFF header", [&] { std::string f = good; f[4] = 4; return f; }(),
         "its BigTIFF header is damaged", true},
        {"no entries", std::string("II\x2b\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16) + std::string(16, '\0'),
         "its first directory has 0 entries", true},
        {"tags out of order", craftedTiff(grey, {.editTags = [](std::vector<TiffTag> &tags) {
                                                     // The first two tags are 256 and 257. Sorting is
                                                     // turned off for this file, as it would undo the
                                                     // swap.
                                                     std::swap(tags[0], tags[1]);
                                                 }, .sortTags = false}),
         "tag 256 follows tag 257 in its first directory", true},
        {"a tag twice", craftedTiff(grey, {.editTags = [](std::vector<TiffTag> &tags) {
                                               // The good file already has tag 274, and sorting
                                               // puts the second one right beside it. Tags have to
                                               // rise strictly, so an equal number is refused in
                                               // the same words as a smaller one, even though both
                                               // hold the same value.
                                               tags.push_back(test::shortTag(274, {1}));
                                           }}),
         "tag 274 follows tag 274 in its first directory", true},
        {"a type TIFF does not have", craftedTiff(grey, withTag({274, 13, 1, std::string(2, '\1')})),
         "tag 274 has type 13, which TIFF does not have", true},
        {"no byte counts", craftedTiff(grey, withoutTag(325)), "its first directory lacks tag 325", true},
        {"offsets for three tiles", craftedTiff(grey, withTag(test::long8Tag(324, {1, 2, 3}))),
         "tag 324 holds 3 values for 2 tiles", true},
        {"a count of one", craftedTiff(grey, withTag(test::longTag(325, {5}))), "tag 325 holds 1 value for 2 tiles", true},
        {"bits for two samples", craftedTiff(grey, withTag(test::shortTag(258, {8, 8}))),
         "tag 258 (bits per sample) holds 2 values for 1 samples a pixel", true},
        {"no width", craftedTiff(grey, withTag(test::shortTag(256, {0}))), "its size is 0x20 pixels", true},
        {"too tall", craftedTiff(grey, withTag(test::longTag(257, {1000001}))),
         "a picture of 300x1000001 pixels is larger than moravel-render writes (1 to 1000000 pixels a side)", true},
        {"a description without its NUL", craftedTiff(grey, withTag(test::asciiTag(270, "moravel.version=1\n"))),
         "its ImageDescription does not end in a NUL", true},
        {"a description that is not text", craftedTiff(grey, withTag(test::shortTag(270, {65, 0}))),
         "its ImageDescription is not text", true},
        {"values beyond the end", [&] {
             // The directory's last entry with its values' offset past the end.
             std::string f = craftedTiff(grey, withTag(test::asciiTag(305, std::string(40, 'x') + std::string(1, '\0'))));
             // The directory starts at byte 16, right after the header, with its number of entries
             // in eight bytes. Reading the lowest one is enough for fewer than 256 entries.
             const std::size_t entries = std::size_t(std::uint8_t(f[16]));
             // The entries follow the count at 16 + 8 and take 20 bytes each: tag 2, type 2,
             // number of values 8, and at byte 12 the values or their offset. The 41 bytes of text
             // do not fit into eight, so tag 305's field holds an offset. Setting byte 3 to 1 and
             // the others to 0 makes it 16777216, far past the end of this file.
             std::size_t at = 24;
             for (std::size_t i = 0; i < entries; ++i, at += 20)
                 if (std::uint8_t(f[at]) == 305 % 256 && std::uint8_t(f[at + 1]) == 305 / 256)
                     for (int b = 0; b < 8; ++b)
                         f[at + 12 + std::size_t(b)] = b == 3 ? char(1) : char(0);
             return f;
         }(),
         "tag 305's values lie beyond the end of the file", true},
        // Not what moravel-render writes.
        {"classic TIFF", std::string("II*\0\x08\0\0\0", 8) + std::string(32, '\0'), "a classic TIFF (not BigTIFF)" + ok, true},
        {"big-endian", std::string("MM\0+\0\x08\0\0", 8) + std::string(32, '\0'), "a big-endian TIFF" + ok, true},
        {"strips", craftedTiff(grey, withTag(test::longTag(273, {16}))), "a TIFF in strips" + ok, true},
        {"1-bit grey", craftedTiff(grey, withTag(test::shortTag(258, {1}))), "1-bit grey" + ok, true},
        {"4-bit grey", craftedTiff(grey, withTag(test::shortTag(258, {4}))), "4-bit grey" + ok, true},
        {"16-bit RGB", craftedTiff(colour, withTag(test::shortTag(258, {16, 16, 16}))), "16-bit RGB" + ok, true},
        {"a palette", craftedTiff(grey, withTag(test::shortTag(262, {3}))), "a palette TIFF" + ok, true},
        {"white is 0", craftedTiff(grey, withTag(test::shortTag(262, {0}))), "a TIFF whose white is 0" + ok, true},
        {"grey said to be RGB", craftedTiff(grey, withTag(test::shortTag(262, {2}))),
         "a TIFF of photometric interpretation 2 with 1 samples a pixel" + ok, true},
        {"alpha", craftedTiff(colour, withTag(test::shortTag(338, {2}))), "a TIFF with tag 338" + ok, true},
        {"a colour map", craftedTiff(grey, withTag(test::shortTag(320, {0, 0, 0}))), "a TIFF with tag 320" + ok, true},
        {"signed samples", craftedTiff(grey, withTag(test::shortTag(339, {2}))),
         "a TIFF of signed or floating-point samples" + ok, true},
        {"upside down", craftedTiff(grey, withTag(test::shortTag(274, {4}))),
         "a TIFF of orientation 4 (not top-down)" + ok, true},
        {"LZW", craftedTiff(grey, withTag(test::shortTag(259, {5}))), "a TIFF of compression 5" + ok, true},
        {"uncompressed", craftedTiff(grey, withTag(test::shortTag(259, {1}))), "an uncompressed TIFF" + ok, true},
        {"no predictor", craftedTiff(grey, withoutTag(317)), "a TIFF of predictor 1" + ok, true},
        {"separate planes", craftedTiff(colour, withTag(test::shortTag(284, {2}))),
         "a TIFF of separate colour planes" + ok, true},
        {"512-pixel tiles", craftedTiff(grey, withTag(test::shortTag(322, {512}))),
         "a TIFF of 512x256-pixel tiles" + ok, true},
        {"a reduced image first", craftedTiff(grey, withTag(test::longTag(254, {1}))),
         "a TIFF whose first image is not the full-size one" + ok, true},
    };
    expectRefusals("crafted.tif", cases);
}

} // namespace
} // namespace moravel
