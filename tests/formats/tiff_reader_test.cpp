// TIFF files read back as moravel-render writes them: files made by the
// test byte by byte (tests/support/crafted_files.h), read as libvips reads
// them; and a table of damaged and foreign ones, each refused saying what
// is wrong, in words written out by hand.

#include "files/output_file.h"
#include "formats/picture_formats.h"
#include "tests/formats/picture_files_fixture.h"
#include "tests/support/crafted_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <tuple>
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
    // Edits each matching tag through the reference, so the tag keeps its place in the list and
    // the directory stays in ascending order.
    for (TiffTag &tag : tags) {
        if (tag.tag != 325)
            continue;
        std::vector<std::uint64_t> counts;
        for (std::size_t i = 0; i < tag.count; ++i) {
            std::uint64_t count = 0;
            // Puts a little-endian LONG together from its highest byte down: 2C 01 00 00 gives
            // 0x12C, 300. The cast to uint8_t keeps a byte of 0x80 or more from being
            // sign-extended over the bytes already gathered.
            for (int byte = 3; byte >= 0; --byte)
                count = count << 8 | std::uint8_t(tag.values[4 * i + std::size_t(byte)]);
            counts.push_back(count);
        }
        tag = test::long8Tag(325, counts);
    }
}

TEST_F(TiffReaderTest, OurLayoutReadsAsLibvipsReadsIt)
{
    // The second value holds an equals sign itself. The description stores name=value lines, so
    // this pair comes back whole only if the line is split at its first equals sign.
    const test::TextPairs text{{"moravel.version", "1"}, {"Title", "x=y"}};
    // Tiles are 256 pixels a side, and the sizes are chosen around that. 300x513 needs two tiles
    // across and three down, with 44 columns used in the right-hand tiles and a single row in the
    // bottom ones; 256x256 fills one tile with no padding at all.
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
                                                              test::removeTag(tags, 282);
                                                              test::removeTag(tags, 283);
                                                              test::removeTag(tags, 296);
                                                          }}},
        {"counts as LONG8", craftedPixels(300, 20, 1), {.editTags = tileCountsAsLong8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is the recipe's own, so the cases without text also check that none is
        // made up, the one with the added Software tag among them.
        test::expectHolds(write("crafted.tif", craftedTiff(c.pixels, c.recipe)), c.pixels, c.recipe.text);
    }
}

TEST_F(TiffReaderTest, ANulInsideTheDescriptionIsKeptAsPartOfTheValue)
{
    using namespace std::string_literals;
    // The s suffix makes a string of eight characters with the NUL in the middle. As a plain
    // literal it would end at "100", and the test would no longer check anything.
    const std::string path =
        write("crafted.tif", craftedTiff(craftedPixels(3, 2, 1), {.text = {{"moravel.iterations", "100\0junk"s}, {"moravel.kind", "julia"}}}));
    const auto reader = openPictureReader(path);
    EXPECT_EQ(reader->text(),
              (std::vector<TextEntry>{{"moravel.iterations", "100\0junk"s}, {"moravel.kind", "julia"}}));
}

// A recipe that sets one tag.
TiffRecipe withTag(TiffTag tag)
{
    // The tag is captured by value because the recipe is returned and its edit runs later, when
    // this function's argument is gone.
    return {.editTags = [tag](std::vector<TiffTag> &tags) { test::setTag(tags, tag); }};
}

TiffRecipe withoutTag(std::uint16_t number)
{
    return {.editTags = [number](std::vector<TiffTag> &tags) { test::removeTag(tags, number); }};
}

TiffRecipe withTile(std::size_t index, std::function<void(std::string &)> edit)
{
    // The edit gets the tile's compressed stream, not its pixels. A callback that wants other
    // pixels has to assign a new zlibStream, while one that flips or cuts bytes damages the stream
    // itself.
    return {.editTile = [index, edit](std::size_t i, std::string &tile) {
                if (i == index)
                    edit(tile);
            }};
}

// Reads and writes the value `index` of a LONG8 tag of the first directory
// (at byte 16, as craftedTiff lays it out), its values stored apart.
std::uint64_t u64At(const std::string &file, std::size_t at)
{
    // Same little-endian gathering as for the LONG counts, over eight bytes. The caller has to
    // keep `at` + 8 within the file, as nothing is checked here.
    std::uint64_t value = 0;
    for (int byte = 7; byte >= 0; --byte)
        value = value << 8 | std::uint8_t(file[at + std::size_t(byte)]);
    return value;
}

std::size_t long8ValueAt(const std::string &file, std::uint16_t tag, std::size_t index)
{
    // A BigTIFF directory starts with an eight-byte entry count, so with the directory at 16 the
    // first entry is at 24. Each entry takes 20 bytes: tag (2), type (2), count (8), and at +12
    // the values or their offset. Tag 324 is 1 * 256 + 68, so its bytes in the file are 68, 1.
    const std::size_t entries = std::size_t(u64At(file, 16));
    for (std::size_t i = 0, at = 24; i < entries; ++i, at += 20)
        if (std::uint8_t(file[at]) == tag % 256 && std::uint8_t(file[at + 1]) == tag / 256)
            return std::size_t(u64At(file, at + 12)) + 8 * index;
    // Reached when the directory has no such tag. Throwing stops the test there, where some
    // default offset would have the caller patch an unrelated byte.
    throw std::runtime_error("no such tag");
}

std::string withLong8Value(std::string file, std::uint16_t tag, std::size_t index, std::uint64_t value)
{
    // The file is a copy and its length does not change, so every other offset stays right and
    // only this value is wrong. The table uses it on tile 1's offset (tag 324): set to tile 0's
    // the two tiles overlap, and set one higher a byte is left that belongs to nothing.
    const std::size_t at = long8ValueAt(file, tag, index);
    for (int byte = 0; byte < 8; ++byte)
        file[at + std::size_t(byte)] = char(value >> (8 * byte));
    return file;
}

// A recipe that edits the tags of reduced level `level` (1 for the first).
TiffRecipe withLevelTags(std::size_t level, std::function<void(std::vector<TiffTag> &)> edit,
                         test::TextPairs text = {})
{
    // Image 0 is the full-size one, so the level number is the index as it stands. at() throws for
    // a level the picture does not have, instead of editing past the vector's end.
    return {.text = std::move(text), .editImages = [level, edit](std::vector<test::TiffImage> &images) {
                edit(images.at(level).tags);
            }};
}

TEST_F(TiffReaderTest, DamagedOrForeignFilesAreRefusedSayingWhat)
{
    // Two tiles across, one down.
    const CraftedPixels grey = craftedPixels(300, 20, 1);
    const CraftedPixels colour = craftedPixels(300, 20, 3);
    // The last block of the file: the one tile of the reduced level 150 x 10.
    std::size_t lastTileBytes = 0;
    // The size is noted while craftedTiff runs the callback, so `good` has to be made before the
    // table below uses lastTileBytes. The callback changes nothing, and the file stays a valid
    // one.
    const std::string good = craftedTiff(grey, {.editImages = [&](std::vector<test::TiffImage> &images) {
                                                    lastTileBytes = images.back().blocks.back().size();
                                                }});
    // Ends the messages for files that are sound TIFFs of a kind not written here, as against
    // those that name some damage.
    const std::string ok(" is not a picture moravel-render writes");
    const auto u64 = [](std::uint64_t v) { return std::to_string(v); };
    // A row holds its name, the file, the expected message and a flag. The flag is false in the
    // rows where only decompressing a tile shows the damage, and true where the header, the
    // directories, the description or the tiles' offsets and byte counts already give it away.
    const std::vector<test::RefusedFile> cases = {
        // The tiles.
        {"Adler-32 flipped", craftedTiff(grey, withTile(1, [](std::string &t) { t.back() ^= 1; })),
         "tile 1's compressed data fails its checksum", false},
        {"a stored byte flipped", craftedTiff(grey, withTile(0, [](std::string &t) {
                                                    // Level 0 stores the bytes uncompressed, so byte 100
                                                    // is plain pixel data behind the short headers.
                                                    // Flipping it leaves a stream that decodes to the
                                                    // full 65536 bytes, and nothing but the Adler-32 can
                                                    // tell.
                                                    std::string raw(65536, '\0');
                                                    t = test::zlibStream(raw, 0);
                                                    t[100] ^= 1;
                                                })),
         "tile 0's compressed data fails its checksum", false},
        {"the file ends inside the last tile", good.substr(0, good.size() - 100),
         "tile 0 of reduced level 1 holds " + u64(lastTileBytes - 100) + " of " + u64(lastTileBytes) + " bytes", true},
        {"a tile claims more than its pixels compress to", craftedTiff(grey, withTag(test::longTag(325, {100000, 100}))),
         "tile 0 claims 100000 bytes, more than its pixels compress to", true},
        {"a tile decodes short", craftedTiff(grey, withTile(0, [](std::string &t) { t = test::zlibStream(std::string(1000, '\0')); })),
         "tile 0 decodes to 1000 of 65536 bytes", false},
        {"a tile decodes long", craftedTiff(grey, withTile(1, [](std::string &t) { t = test::zlibStream(std::string(70000, '\0')); })),
         "tile 1 decodes to more than 65536 bytes", false},
        {"bytes after a tile's stream", craftedTiff(grey, withTile(0, [](std::string &t) { t += "abc"; })),
         "3 bytes follow tile 0's compressed data", false},
        {"a tile's stream cut short", craftedTiff(grey, withTile(0, [](std::string &t) { t.resize(t.size() / 2); })),
         "tile 0's compressed data is cut short", false},
        {"an empty tile", craftedTiff(grey, withTag(test::longTag(325, {0, 10}))), "tile 0 is empty", true},
        {"a damaged zlib header", craftedTiff(grey, withTile(0, [](std::string &t) { t[0] = 0x77; })),
         "tile 0's compressed data is damaged (incorrect header check)", false},
        // The header and the directory.
        {"a directory beyond the end", [&] {
             std::string f = good;
             // The first directory's offset is the eight-byte value at byte 8. 1000000000 is
             // 0x3B9ACA00, so its low four bytes are 00 CA 9A 3B; the high four are already zero,
             // as the real offset is 16.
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
                                                     // Tags 256 and 257 come first in the directory.
                                                     // Without sortTags = false they would be put back in
                                                     // order before the file is written, and it would be
                                                     // a good one.
                                                     std::swap(tags[0], tags[1]);
                                                 }, .sortTags = false}),
         "tag 256 follows tag 257 in its first directory", true},
        {"a tag twice", craftedTiff(grey, {.editTags = [](std::vector<TiffTag> &tags) {
                                               // The directory has a tag 274 already, and sorting
                                               // brings the two side by side. Tags must strictly
                                               // ascend, so an equal neighbour is refused just like
                                               // a smaller one.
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
             // The low byte is enough for the count, as the directory has far fewer than 256
             // entries. The 41 characters of tag 305 do not fit the entry's eight bytes, so what
             // stands at +12 is an offset. Setting only its fourth byte to 1 makes that
             // 0x01000000, 16777216, well past the end of this small file.
             const std::size_t entries = std::size_t(std::uint8_t(f[16]));
             std::size_t at = 24;
             for (std::size_t i = 0; i < entries; ++i, at += 20)
                 if (std::uint8_t(f[at]) == 305 % 256 && std::uint8_t(f[at + 1]) == 305 / 256)
                     for (int b = 0; b < 8; ++b)
                         f[at + 12 + std::size_t(b)] = b == 3 ? char(1) : char(0);
             return f;
         }(),
         "tag 305's values lie beyond the end of the file", true},
        // The reduced levels, and every byte's place.
        {"no reduced level", craftedTiff(grey, {.reducedLevels = false}),
         "its directories end after 0 of its 1 reduced levels", true},
        {"a directory after the last level", craftedTiff(grey, {.editImages = [](std::vector<test::TiffImage> &images) {
                                                                    // The copy is a sound directory in itself. It is one
                                                                    // too many because halving 300x20 once gives 150x10,
                                                                    // which fits a single tile, and the levels end
                                                                    // there.
                                                                    images.push_back(images.back());
                                                                }}),
         "a directory follows its last reduced level", true},
        {"a reduced level of another size", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                          // One column off is enough: the level has to be
                                                          // exactly half the full-size image, 150x10. Its tile
                                                          // count is still right at 151, so only the size
                                                          // check can refuse it.
                                                          test::setTag(tags, test::shortTag(256, {151}));
                                                      })),
         "reduced level 1: its size is 151x10 pixels, not 150x10", true},
        {"a reduced level not marked so", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                        // A missing tag 254 counts as 0, which is why the
                                                        // message names a value the file does not hold.
                                                        test::removeTag(tags, 254);
                                                    })),
         "reduced level 1: its image is not marked as a reduced one (tag 254 is 0)", true},
        {"a reduced level of another compression", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                                 test::setTag(tags, test::shortTag(259, {5}));
                                                             })),
         "reduced level 1: a TIFF of compression 5" + ok, true},
        {"a reduced level of colour under grey", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                               // The three tags are changed together so that the
                                                               // level is consistent RGB on its own. With the
                                                               // sample count alone, the bits per sample would hold
                                                               // one value for three samples, and the refusal would
                                                               // be about that instead of the full-size image's one
                                                               // sample.
                                                               test::setTag(tags, test::shortTag(262, {2}));
                                                               test::setTag(tags, test::shortTag(277, {3}));
                                                               test::setTag(tags, test::shortTag(258, {8, 8, 8}));
                                                           })),
         "reduced level 1: its pixels have 3 samples, the full-size image's 1", true},
        {"a reduced level's tags out of order", craftedTiff(grey, {.sortTags = false, .editImages = [](std::vector<test::TiffImage> &images) {
                                                                       // sortTags = false turns the sorting off for the
                                                                       // file, so the level's tags are sorted here first.
                                                                       // Swapping the first two then puts 256 ahead of 254
                                                                       // and leaves that as the only disorder.
                                                                       std::sort(images[1].tags.begin(), images[1].tags.end(), [](const TiffTag &a, const TiffTag &b) { return a.tag < b.tag; });
                                                                       std::swap(images[1].tags[0], images[1].tags[1]);
                                                                   }}),
         "tag 254 follows tag 256 in reduced level 1's directory", true},
        {"a reduced level that lacks its tiles' counts", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                                       test::removeTag(tags, 325);
                                                                   })),
         "reduced level 1's directory lacks tag 325", true},
        {"a reduced level of another description",
         craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                         // Five characters, the closing NUL counted, so the description is well
                         // formed in itself. It is refused only because it says k=w where the
                         // full-size image says k=v.
                         test::setTag(tags, test::asciiTag(270, std::string("k=w\n\0", 5)));
                     }, {{"k", "v"}})),
         "reduced level 1: its ImageDescription is not the full-size image's", true},
        {"a reduced level without the description", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                                  // The recipe is given a text so that the full-size
                                                                  // image has a description for the level to lack.
                                                                  test::removeTag(tags, 270);
                                                              }, {{"k", "v"}})),
         "reduced level 1: its ImageDescription is not the full-size image's", true},
        {"a reduced level's empty tile", craftedTiff(grey, withLevelTags(1, [](std::vector<TiffTag> &tags) {
                                                       test::setTag(tags, test::longTag(325, {0}));
                                                   })),
         "tile 0 of reduced level 1 is empty", true},
        {"a reduced level's tile damaged", craftedTiff(grey, {.editImages = [](std::vector<test::TiffImage> &images) {
                                                           // The last byte belongs to the stream's Adler-32, so
                                                           // the pixels still decode in full and just the
                                                           // checksum disagrees. It shows that the levels'
                                                           // tiles are verified like the full-size image's.
                                                           images[1].blocks[0].back() ^= 1;
                                                       }}),
         "tile 0 of reduced level 1's compressed data fails its checksum", false},
        {"a reduced level's tile that decodes short", craftedTiff(grey, {.editImages = [](std::vector<test::TiffImage> &images) {
                                                                      images[1].blocks[0] = test::zlibStream(std::string(100, '\0'));
                                                                      // The tile's byte count has to follow the new, much
                                                                      // shorter stream. With the old count the file would
                                                                      // be refused for where its bytes lie, before the
                                                                      // tile was found to decode to 100 bytes.
                                                                      test::setTag(images[1].tags, test::longTag(325, {std::uint32_t(images[1].blocks[0].size())}));
                                                                  }}),
         "tile 0 of reduced level 1 decodes to 100 of 65536 bytes", false},
        {"two tiles in the same bytes", withLong8Value(good, 324, 1, u64At(good, long8ValueAt(good, 324, 0))),
         "tile 0 and tile 1 overlap", true},
        {"a byte between two tiles", withLong8Value(good, 324, 1, u64At(good, long8ValueAt(good, 324, 1)) + 1),
         "byte " + u64(u64At(good, long8ValueAt(good, 324, 1))) + " belongs to no part of the picture", true},
        {"a byte after the end", good + std::string(1, '\0'), "1 byte follows the end of the picture", true},
        {"bytes after the end", good + "garbage", "7 bytes follow the end of the picture", true},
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

// --- A real file, as our writer writes it, damaged in every region ---

// The file, written by the TIFF writer (libvips), of a picture of `channels`
// samples that no two neighbours share, with two text pairs.
std::string writtenTiff(const std::string &path, std::int64_t width, std::int64_t height, int channels)
{
    const PictureInfo info{width, height, channels == 1 ? PixelLayout::Grey : PixelLayout::Rgb,
                           {{"moravel.version", "1"}, {"Title", "flips"}}};
    {
        // The block ends the writer and the output file before the file is read back below. Within
        // it the order matters: open gives the writer its target, finish completes the TIFF, and
        // only then does commit put it at `path`.
        OutputFile file(path);
        file.open();
        const auto writer = makeRowWriter(PictureFormat::Tiff, info, file.target(), 2);
        std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(channels));
        for (std::int64_t y = 0; y < height; ++y) {
            // Samples run from 0 to 250. A step along the row adds 7 and a step down adds 13,
            // modulo 251, so neighbours always differ: in row 0, sample 35 is 245 and sample 36 is
            // 252 % 251 = 1. A pixel read from the wrong place next to it therefore shows.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = std::uint8_t((std::int64_t(i) * 7 + y * 13) % 251);
            writer->writeRow(row.data());
        }
        writer->finish();
        file.commit();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test's own reading of a TIFF's layout: which bytes are tiles, and
// which belong to a tag that says nothing about the pixels (the
// resolution, the names and dates: their whole entries).
struct Layout {
    // Holds the tiles of every directory, the reduced levels' after the full-size image's.
    std::vector<std::pair<std::size_t, std::size_t>> tiles;  // [start, end)
    // Marks just the 20 bytes of an entry. Values stored elsewhere in the file are not marked, so
    // a flip there that went unnoticed would fail the test.
    std::vector<bool> descriptive;                            // a byte each
};

Layout layoutOf(const std::string &file)
{
    // Tag 270 is left out on purpose: the description carries the text pairs, and a change to
    // those has to be noticed.
    const std::uint16_t descriptiveTags[] = {269, 271, 272, 282, 283, 285, 286, 287, 296, 297, 305, 306, 315, 316, 33432};
    Layout layout;
    layout.descriptive.assign(file.size(), false);
    const auto u = [&file](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int b = bytes - 1; b >= 0; --b)
            value = value << 8 | std::uint8_t(file[at + std::size_t(b)]);
        return value;
    };
    // Follows the chain of directories from the offset at byte 8 until a next offset of 0. It
    // checks no bounds, so it is for the intact file and not for the flipped ones.
    for (std::uint64_t directory = u(8, 8); directory != 0;) {
        const std::size_t entries = std::size_t(u(std::size_t(directory), 8));
        std::vector<std::uint64_t> offsets, counts;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = std::size_t(directory) + 8 + 20 * i;
            const auto tag = std::uint16_t(u(at, 2)), type = std::uint16_t(u(at + 2, 2));
            const std::uint64_t count = u(at + 4, 8);
            if (std::find(std::begin(descriptiveTags), std::end(descriptiveTags), tag) != std::end(descriptiveTags))
                std::fill(layout.descriptive.begin() + std::ptrdiff_t(at), layout.descriptive.begin() + std::ptrdiff_t(at + 20), true);
            if (tag == 324 || tag == 325) {
                const int size = type == 3 ? 2 : type == 4 ? 4 : 8;
                // Values of up to eight bytes stand in the entry itself, larger ones at the offset
                // it gives. Two LONG counts take 8 bytes and are read at +12; two LONG8 offsets
                // take 16 and are looked up elsewhere.
                const std::size_t values = count * std::size_t(size) <= 8 ? at + 12 : std::size_t(u(at + 12, 8));
                for (std::size_t k = 0; k < count; ++k)
                    (tag == 324 ? offsets : counts).push_back(u(values + k * std::size_t(size), size));
            }
        }
        // Offsets and byte counts come from two different entries, so they can be paired only when
        // the whole directory has been read. Tile k is the k-th value of both.
        for (std::size_t k = 0; k < offsets.size(); ++k)
            layout.tiles.emplace_back(std::size_t(offsets[k]), std::size_t(offsets[k] + counts[k]));
        // The next directory's offset follows the last entry. A directory at 16 with 10 entries
        // has it at 16 + 8 + 200 = 224.
        directory = u(std::size_t(directory) + 8 + 20 * entries, 8);
    }
    return layout;
}

// Why the file is refused when read whole, or "read" with its rows and text.
struct Reading {
    std::string problem = "read";
    std::int64_t width = 0, height = 0;
    std::string rows;
    std::vector<TextEntry> text;
};

Reading readWhole(const std::string &path)
{
    Reading reading;
    // Only a PictureReadError counts as a refusal; any other exception goes through and fails the
    // test. The size and text may already be filled in when a later tile is refused, so callers
    // have to look at `problem` first.
    try {
        const auto reader = openPictureReader(path);
        reading.width = reader->width();
        reading.height = reader->height();
        reading.text = reader->text();
        reading.rows = test::readAllRows(*reader);
    } catch (const PictureReadError &error) {
        reading.problem = error.what();
    }
    return reading;
}

// The tile's bytes as zlib decodes them, or "" when it cannot.
std::string inflated(const std::string &compressed, std::size_t size)
{
    std::string out(size, '\0');
    uLongf length = uLongf(size);
    // `length` goes in as the room available and comes out as the bytes written. A stream that
    // decodes to more than `size` fails in uncompress, but a shorter one is still Z_OK, which is
    // why the length is compared as well.
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(compressed.data()),
                   uLong(compressed.size())) != Z_OK || length != size)
        return "";
    return out;
}

// One bit flipped at every byte of a real file (every seventh one inside the
// tiles, and each tile's first and last): refused, unless no pixel could
// change - a tag that only describes the file, or a bit of a tile whose
// stream still decodes to the very same bytes (deflate says some things in
// more than one way: a match copied from another place that holds the same
// bytes, the padding after the last block) - where the pixels and text
// read are the file's own; or the picture's size changed within its
// tiles, which the join refuses against the parameters the part carries.
TEST_F(TiffReaderTest, ARealFileFlippedAnywhereIsRefusedWhereAPixelCouldChange)
{
    // Both pictures are wider than 256 pixels, so each has two tiles across and needs a reduced
    // level. At 260 the second tile holds just 4 columns of picture.
    for (const auto &[width, height, channels] : std::vector<std::tuple<std::int64_t, std::int64_t, int>>{
             {300, 40, 1}, {260, 20, 3}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (channels == 1 ? " grey" : " colour"));
        const std::string good = writtenTiff(file("written.tif"), width, height, channels);
        const Reading original = readWhole(file("written.tif"));
        ASSERT_EQ(original.problem, "read");
        const Layout layout = layoutOf(good);
        // Two full-size tiles plus at least one of a reduced level. With fewer, the flips below
        // would never reach a level's data.
        ASSERT_GT(layout.tiles.size(), 2u) << "a file with reduced levels";
        // Inside a tile's compressed data, and among its last bytes before its Adler-32.
        const auto tileAt = [&layout](std::size_t at) -> const std::pair<std::size_t, std::size_t> * {
            for (const auto &tile : layout.tiles)
                if (at >= tile.first && at < tile.second)
                    return &tile;
            return nullptr;
        };
        int refused = 0, descriptive = 0, sameTile = 0;
        for (std::size_t at = 0; at < good.size(); ++at) {
            const auto *tile = tileAt(at);
            // Every byte outside the tiles is tried, but inside them a sample, as each flip costs
            // reading the whole file again. For a tile at [100, 200) that means 100, 105, 112 and
            // so on to 196, then 199.
            if (tile && at % 7 != 0 && at != tile->first && at + 1 != tile->second)
                continue;
            std::string flipped = good;
            // The bit depends on the position. Steps of 7 go round all eight bits: byte 7 flips
            // bit 7, byte 14 bit 6, byte 21 bit 5.
            flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
            const Reading reading = readWhole(write("flipped.tif", flipped));
            if (reading.problem != "read") {
                ++refused;
                continue;
            }
            // Has to come before the rows are compared: a size that still fits the same tiles can
            // be read without complaint, but its rows are then of another length or number.
            if (reading.width != original.width || reading.height != original.height) {
                ++refused;  // by the join: its size is not the part's
                continue;
            }
            // Comparing inside ASSERT_TRUE keeps two whole pictures out of the failure message;
            // the byte's position is what helps to find the cause.
            ASSERT_TRUE(reading.rows == original.rows) << "a flip at byte " << at << " changed the pixels";
            ASSERT_EQ(reading.text, original.text) << "byte " << at;
            if (layout.descriptive[at]) {
                ++descriptive;
            } else {
                // A flip that was read and touches no descriptive entry must lie in a tile. The
                // assertion also guards the uses of `tile` below, which is null for the header and
                // the directories.
                ASSERT_TRUE(tile) << "a flip at byte " << at << " was read";
                const std::size_t length = tile->second - tile->first, size = 256 * 256 * std::size_t(channels);
                const std::string before = inflated(good.substr(tile->first, length), size);
                // inflated returns "" on failure, so without this check two streams that both fail
                // to decode would pass as equal.
                ASSERT_FALSE(before.empty());
                ASSERT_TRUE(inflated(flipped.substr(tile->first, length), size) == before)
                    << "a flip at byte " << at << " was read, and its tile decodes otherwise";
                ++sameTile;
            }
        }
        // The loop alone would also pass if flips were mostly accepted as harmless. This demands
        // more than twenty refusals for each accepted flip, so 10 accepted ones need at least 201
        // refused.
        EXPECT_GT(refused, 20 * (descriptive + sameTile));
    }
}

// A real file cut short at any byte, or grown, is refused.
TEST_F(TiffReaderTest, ARealFileCutShortOrGrownIsRefused)
{
    for (const auto &[width, height, channels] : std::vector<std::tuple<std::int64_t, std::int64_t, int>>{
             {300, 40, 1}, {260, 20, 3}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (channels == 1 ? " grey" : " colour"));
        const std::string good = writtenTiff(file("written.tif"), width, height, channels);
        // Starts with an empty file and goes up to one byte short of the whole, so cuts fall in
        // the header, in the directories and in the tiles alike.
        for (std::size_t length = 0; length < good.size(); ++length)
            ASSERT_NE(readWhole(write("cut.tif", good.substr(0, length))).problem, "read") << "cut to " << length << " bytes";
        // The additions include what could pass for padding, the start of another TIFF and a
        // second full copy of the file. The one with a NUL at its end is given its length, or the
        // literal would stop before it.
        for (const std::string &more : {std::string(1, '\0'), std::string(2, '\0'), std::string("II*\0", 4), good})
            EXPECT_NE(readWhole(write("grown.tif", good + more)).problem, "read") << more.size() << " bytes more";
    }
}

} // namespace
} // namespace moravel
