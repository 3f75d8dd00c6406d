// The streamed writers read back by libvips (and libtiff for the TIFF's
// structure): the pixels written are the pixels read, every row in its
// place, the text pairs where the formats keep them, the same bytes for any
// thread count, and an abandoned picture leaves the file to its owner.

#include "files/output_file.h"
#include "formats/picture_formats.h"
#include "formats/png_writer.h"
#include "tests/support/vips_picture.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <vips/vips.h>

#include <fcntl.h>
#include <zlib.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {
namespace {

// A folder under TMPDIR for one test.
class Folder {
public:
    // mkdtemp() fills in the six X's within the string itself, so it needs a buffer it may write
    // to. A TMPDIR that is unset or empty falls back to /tmp.
    Folder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/moravel-writer-XXXXXX";
        m_path = mkdtemp(pattern.data());
    }
    // Removes the folder with all that the test left in it. A failed removal is recorded as a test
    // failure and not thrown, since this is a destructor.
    ~Folder()
    {
        if (std::system(("rm -rf '" + m_path + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_path;
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// Reads the file in binary, so no byte is translated. A file that cannot be opened gives an empty
// string, just as an empty one does, so a test comparing two files has to check that there is
// something in them.
std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every byte depends on its row, column and channel, so a row out of place
// or a channel swapped shows.
std::vector<std::uint8_t> pattern(std::int64_t width, std::int64_t height, PixelLayout layout)
{
    // The (x * y) % 31 term keeps one row from being a plain shifted copy of another. For x = 2, y
    // = 3, c = 1 the value is 14 + 39 + 101 + 6 = 160; in a colour picture 37 wide it is stored at
    // (3 * 37 + 2) * 3 + 1 = 340.
    const int bpp = bytesPerPixel(layout);
    std::vector<std::uint8_t> pixels(std::size_t(width * height * bpp));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c)
                pixels[std::size_t((y * width + x) * bpp + c)] = std::uint8_t((x * 7 + y * 13 + c * 101 + (x * y) % 31) & 0xFF);
    return pixels;
}

// Takes the whole picture as rows packed without padding, top row first, and needs at least height
// * width * channels bytes in pixels. Any padding a format wants is left to its writer.
void writePicture(PictureFormat format, const std::string &path, const PictureInfo &info,
                  const std::vector<std::uint8_t> &pixels, int threads = 0)
{
    OutputFile file(path);
    file.open();
    auto writer = makeRowWriter(format, info, file.target(), threads);
    const std::size_t rowBytes = std::size_t(info.width * bytesPerPixel(info.layout));
    for (std::int64_t y = 0; y < info.height; ++y)
        writer->writeRow(pixels.data() + std::size_t(y) * rowBytes);
    // The order matters: finish() completes the output and commit() then replaces whatever stood
    // at the path. Without commit() the old file stays, as the tests of abandoned pictures show.
    writer->finish();
    file.commit();
}

// GoogleTest makes a new fixture object for each test, so each one gets a folder of its own, while
// libvips is started once for the whole suite.
class PictureWriters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::startLibvipsForTests()); }
    Folder folder;
};

TEST_F(PictureWriters, ThePixelsWrittenAreThePixelsRead)
{
    // 37 columns: a bitmap row of 111 bytes padded to 112. 1100 rows of
    // colour, 3 strips of compressed PNG rows; and a height of one row.
    for (const auto &[width, height] : {std::pair<std::int64_t, std::int64_t>{37, 1100}, {5, 1}, {300, 7}}) {
        for (const PixelLayout layout : {PixelLayout::Grey, PixelLayout::Rgb}) {
            // The same three file names come back for every size and layout, so each later round
            // also replaces a finished picture from the round before.
            for (const auto &[format, name] : {std::pair{PictureFormat::Png, "p.png"},
                                               {PictureFormat::Tiff, "p.tif"},
                                               {PictureFormat::Bmp, "p.bmp"}}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height)
                             + (layout == PixelLayout::Grey ? " grey" : " colour"));
                const std::vector<std::uint8_t> pixels = pattern(width, height, layout);
                writePicture(format, folder.file(name), {width, height, layout, {}}, pixels);
                const test::VipsPicture read = test::readWithLibvips(folder.file(name));
                EXPECT_EQ(read.width, width);
                EXPECT_EQ(read.height, height);
                // Grey is the one case where the bands read differ from the channels written: a
                // grey level of 90 comes back as 90, 90, 90. The three are checked to be equal and
                // folded into one before the comparison with the pixels written.
                if (format == PictureFormat::Bmp && layout == PixelLayout::Grey) {
                    // A bitmap holds three channels, each the grey level.
                    ASSERT_EQ(read.bands, 3);
                    std::vector<std::uint8_t> grey;
                    for (std::size_t i = 0; i < read.pixels.size(); i += 3) {
                        EXPECT_TRUE(read.pixels[i] == read.pixels[i + 1] && read.pixels[i] == read.pixels[i + 2]);
                        grey.push_back(read.pixels[i]);
                    }
                    EXPECT_EQ(grey, pixels);
                } else {
                    EXPECT_EQ(read.bands, bytesPerPixel(layout));
                    EXPECT_EQ(read.pixels, pixels);
                }
            }
        }
    }
}

// Strips and tiles can be compressed side by side and finish in any order. The output must still
// be put together in picture order and cut at the same places, whether one thread works or seven.
TEST_F(PictureWriters, TheBytesDoNotDependOnTheThreads)
{
    const PictureInfo info{1000, 1200, PixelLayout::Rgb, {{"Comment", "threads"}}};
    const std::vector<std::uint8_t> pixels = pattern(info.width, info.height, info.layout);
    for (const auto &[format, name] : {std::pair{PictureFormat::Png, "p.png"}, {PictureFormat::Tiff, "p.tif"}}) {
        SCOPED_TRACE(name);
        writePicture(format, folder.file(std::string("1") + name), info, pixels, 1);
        writePicture(format, folder.file(std::string("7") + name), info, pixels, 7);
        const std::string one = contentOf(folder.file(std::string("1") + name));
        // Two files that could not be read would compare as equal, so the first must hold
        // something.
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(one, contentOf(folder.file(std::string("7") + name)));
    }
}

// The chunks of a PNG file in order, each checked against its CRC.
std::vector<std::string> pngChunks(const std::string &bytes)
{
    std::vector<std::string> types;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    // A chunk takes at least 12 bytes: four each for length, type and CRC. Fewer than that left
    // over end the loop, and the check after it reports them.
    while (at + 12 <= bytes.size()) {
        // Going through std::uint8_t matters where char is signed: a byte of 0xFF would otherwise
        // widen to 0xFFFFFFFF and spoil the bits of its neighbours.
        const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // The length counts the data alone, so the CRC starts 8 + length bytes after the chunk
        // does. IHDR at byte 8 holds 13 bytes: its CRC is at 29 and the next chunk at 33.
        const std::size_t end = at + 8 + length;
        const std::uint32_t stored = byte(end) << 24 | byte(end + 1) << 16 | byte(end + 2) << 8 | byte(end + 3);
        const std::string type = bytes.substr(at + 4, 4);
        // PNG's CRC covers the type and the data but not the length, hence the start at byte 4 and
        // the 4 + length bytes.
        const auto *typeAndData = reinterpret_cast<const Bytef *>(bytes.data() + at + 4);
        EXPECT_EQ(crc32(0, typeAndData, uInt(4 + length)), stored) << type;
        types.push_back(type);
        at = end + 4;
    }
    // Landing exactly on the end shows that the lengths add up and that nothing trails the last
    // chunk.
    EXPECT_EQ(at, bytes.size());
    return types;
}

TEST_F(PictureWriters, PngChunksAreWholeAndPlain)
{
    // Strips of 87 rows of 1000 colour pixels (a quarter of a megabyte):
    // 8 of them, rows 696-712, then the last 87 rows in 14 strips of 6 and
    // one of 3; each strip an IDAT chunk, between the zlib header's and the
    // trailer's.
    const PictureInfo info{1000, 800, PixelLayout::Rgb, {{"Title", "chunks"}}};
    writePicture(PictureFormat::Png, folder.file("c.png"), info, pattern(1000, 800, PixelLayout::Rgb));
    std::vector<std::string> expected = {"IHDR", "tEXt"};
    // In file order: the zlib header, 8 full strips, the short strip before the tail, 15 tail
    // strips and the trailer, 26 IDAT chunks in all.
    expected.insert(expected.end(), 1 + 8 + 1 + 15 + 1, "IDAT");
    expected.push_back("IEND");
    EXPECT_EQ(pngChunks(contentOf(folder.file("c.png"))), expected);
}

// The tail begins at height - strip rows, or at row 0 in a picture shorter than a strip, and its
// strips have a sixteenth of the strip rows, rounded up. For 1080 rows and strips of 546 the tail
// starts at 534 and goes in steps of 35, ending with a strip of 21 rows.
TEST(PngStrips, TheLastStripsWorthOfRowsGoesInSixteenSmallerStrips)
{
    // {height, strip rows, the rows where strips end}, by hand.
    const struct {
        std::int64_t height, stripRows;
        std::vector<std::int64_t> ends;
    } cases[] = {
        {1080, 546, {534, 569, 604, 639, 674, 709, 744, 779, 814, 849, 884, 919, 954, 989, 1024, 1059, 1080}},
        {2000, 546, {546, 1092, 1454, 1489, 1524, 1559, 1594, 1629, 1664, 1699, 1734, 1769, 1804, 1839, 1874,
                     1909, 1944, 1979, 2000}},
        {100, 546, {35, 70, 100}},                        // shorter than one strip: all tail
        {25, 10, {10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},  // strips of one row at the end
        {1, 1, {1}},
        {32, 16, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, strips of " << c.stripRows);
        std::vector<std::int64_t> ends;
        // Each end is the first row of the next strip, which is how a caller walks the picture.
        // The limit of 100 stops the loop should an end fail to move forward; the longest list
        // expected here has 19.
        for (std::int64_t first = 0; first < c.height && ends.size() < 100; first = ends.back())
            ends.push_back(pngStripEnd(first, c.height, c.stripRows));
        EXPECT_EQ(ends, c.ends);
    }
}

TEST_F(PictureWriters, TextPairsGoIntoPngChunksAndTheTiffDescription)
{
    const PictureInfo info{3, 2, PixelLayout::Grey, {{"Moravel", "kind=julia"}, {"Part", "0/1"}}};
    const std::vector<std::uint8_t> pixels = pattern(3, 2, PixelLayout::Grey);
    writePicture(PictureFormat::Png, folder.file("t.png"), info, pixels);
    writePicture(PictureFormat::Tiff, folder.file("t.tif"), info, pixels);

    // libvips lists a PNG's text as png-comment-<index>-<keyword>, so these names check the order
    // of the pairs as well as their keywords.
    VipsImage *png = vips_image_new_from_file(folder.file("t.png").c_str(), nullptr);
    ASSERT_NE(png, nullptr);
    const char *key = nullptr, *value = nullptr;
    ASSERT_EQ(vips_image_get_string(png, "png-comment-0-Moravel", &value), 0);
    EXPECT_STREQ(value, "kind=julia");
    ASSERT_EQ(vips_image_get_string(png, "png-comment-1-Part", &key), 0);
    EXPECT_STREQ(key, "0/1");
    // The strings belong to the image, so it is let go only after they have been compared.
    g_object_unref(png);

    TIFF *tiff = TIFFOpen(folder.file("t.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    char *description = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description), 1);
    // One KEY=VALUE line for each pair, every line closed by a newline. The value "kind=julia" has
    // an equals sign of its own, so whoever splits the lines again has to do it at the first one.
    EXPECT_STREQ(description, "Moravel=kind=julia\nPart=0/1\n");
    TIFFClose(tiff);
}

TEST_F(PictureWriters, TheTiffIsATiledDeflatedBigTiffWithAPyramid)
{
    const PictureInfo info{1000, 600, PixelLayout::Rgb, {}};
    writePicture(PictureFormat::Tiff, folder.file("p.tif"), info, pattern(1000, 600, PixelLayout::Rgb));
    TIFF *tiff = TIFFOpen(folder.file("p.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(TIFFIsBigTIFF(tiff));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
    // TIFFOpen() has already read the first directory, so the loop looks at that one before asking
    // for the next; TIFFReadDirectory() returns 0 after the last.
    do {
        EXPECT_TRUE(TIFFIsTiled(tiff));
        // Starting from 0 makes a missing tag fail the check. Two codes are accepted because TIFF
        // has two numbers for Deflate.
        std::uint16_t compression = 0;
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        EXPECT_TRUE(compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) << compression;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        levels.emplace_back(width, height);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    // Halving down to a level that fits one tile of 256.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{1000, 600}, {500, 300}, {250, 150}};
    EXPECT_EQ(levels, expected);
}

// The reduced levels that tiffReducedLevels tells are the ones libvips
// writes, as libtiff reads them, also for pictures a pixel or two thin,
// where the halving ends at a side of one pixel.
TEST_F(PictureWriters, TheReducedLevelsAreTheOnesTheWriterWrites)
{
    for (const auto &[width, height] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {600, 2}, {2, 600}, {600, 4}, {1030, 2}, {1000, 1}, {257, 257}, {513, 3}, {256, 256}, {3000, 10}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const PictureInfo info{width, height, PixelLayout::Grey, {}};
        writePicture(PictureFormat::Tiff, folder.file("l.tif"), info, pattern(width, height, PixelLayout::Grey));
        TIFF *tiff = TIFFOpen(folder.file("l.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
        while (TIFFReadDirectory(tiff)) {  // the directories after the full-size image's
            std::uint32_t w = 0, h = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
            written.emplace_back(w, h);
        }
        TIFFClose(tiff);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        for (const LevelSize &level : tiffReducedLevels(width, height))
            told.emplace_back(level.width, level.height);
        EXPECT_EQ(told, written);
    }
}

TEST_F(PictureWriters, AnAbandonedPictureLeavesNothingAndTheOldFile)
{
    for (const auto &[format, name] : {std::pair{PictureFormat::Png, "a.png"}, {PictureFormat::Tiff, "a.tif"},
                                       {PictureFormat::Bmp, "a.bmp"}}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name);
        {
            std::ofstream old(path);
            old << "old";
        }
        const PictureInfo info{400, 3000, PixelLayout::Rgb, {}};
        // Every row is the same here: only what is left on disk is looked at, never the pixels.
        const std::vector<std::uint8_t> row(400 * 3, 77);
        {
            // At the end of this block the writer is destroyed before the OutputFile it writes to,
            // the reverse of their declaration. Neither finish() nor commit() has been called,
            // which is what makes the picture abandoned.
            OutputFile file(path);
            file.open();
            auto writer = makeRowWriter(format, info, file.target());
            for (int y = 0; y < 1500; ++y)
                writer->writeRow(row.data());
            EXPECT_EQ(contentOf(path), "old"); // untouched while the picture is written
        }
        EXPECT_EQ(contentOf(path), "old");
        // The folder rightly holds the old pictures, so only names starting with a dot are looked
        // for; ls -A shows them, and test -z succeeds when none are printed.
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder.path() + "' | grep '^\\.')\"").c_str()), 0)
            << "a temporary file was left";
    }
}

TEST_F(PictureWriters, ATiffAbandonedAfterItsReducedLevelsBeganEndsQuietly)
{
    // 2000 x 3000: by row 1500 libvips has written into the reduced levels,
    // and a tiffsave that fails then brings libvips 8.14 down with it.
    const PictureInfo info{2000, 3000, PixelLayout::Rgb, {{"Comment", "abandoned"}}};
    const std::vector<std::uint8_t> row(2000 * 3, 200);
    // Nothing written, stopped midway, one row short, and every row written but finish() never
    // called. The last is still an abandoned picture, since the number of rows alone does not
    // complete one.
    for (const int rows : {0, 1500, 2999, 3000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        OutputFile file(folder.file("abandoned.tif"));
        file.open();
        auto writer = makeRowWriter(PictureFormat::Tiff, info, file.target(), 2);
        for (int y = 0; y < rows; ++y)
            writer->writeRow(row.data());
    }
    // No file stood at this path before, so the folder must be entirely empty, not just free of
    // names with a dot.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder.path() + "')\"").c_str()), 0) << "a file was left";
}

// A problem counts as true, so EXPECT_FALSE means that the size can be written. Bitmap rows are
// padded to a multiple of four bytes: 37837 pixels take 113511 bytes, stored as 113512.
TEST(PictureSize, BitmapsEndWhereTheir32BitFileSizeEnds)
{
    // 54 + 113512 * 37837 = 4294953598 bytes fits; 37838 a side needs
    // 54 + 113516 * 37838 = 4295218462 (hand-computed).
    EXPECT_FALSE(pictureSizeProblem(PictureFormat::Bmp, 37837, 37837));
    EXPECT_TRUE(pictureSizeProblem(PictureFormat::Bmp, 37838, 37838));
    // Rows of 3000000 bytes need no padding: 1431 of them make 4293000054 bytes with the header,
    // below the limit of 4294967295, and 1432 make 4296000054, above it.
    EXPECT_FALSE(pictureSizeProblem(PictureFormat::Bmp, 1000000, 1431));
    EXPECT_TRUE(pictureSizeProblem(PictureFormat::Bmp, 1000000, 1432));
    // These two formats are bounded by their sides alone, from 1 to 1000000 pixels, however large
    // the area.
    for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Tiff}) {
        EXPECT_FALSE(pictureSizeProblem(format, 1000000, 1000000));
        EXPECT_TRUE(pictureSizeProblem(format, 1000001, 1));
        EXPECT_TRUE(pictureSizeProblem(format, 1, 0));
    }
}

} // namespace
} // namespace moravel
