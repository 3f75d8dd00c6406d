// The Deep Zoom writer: the deepest level's tiles, read back by libvips, hold
// the rows that went in, byte for byte, at every size and tile edge; the
// descriptor says what a viewer needs; two writes give the same files; an
// abandoned write returns at once.

#include "formats/image_library.h"
#include "tests/support/vips_picture.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;

struct Picture {
    PictureInfo info;
    std::vector<std::uint8_t> bytes;  // row after row
    // Rows lie packed with no padding, so row y starts at y times width times bytes per pixel.
    // Nothing checks y: callers keep it from 0 to height - 1, and the pointer is good only while
    // bytes is neither resized nor destroyed.
    const std::uint8_t *row(std::int64_t y) const
    {
        return bytes.data() + std::size_t(y) * std::size_t(info.width * bytesPerPixel(info.layout));
    }
};

// Noise, so that a tile taken from the wrong place or a resampled pixel shows.
Picture noisePicture(std::int64_t width, std::int64_t height, PixelLayout layout)
{
    Picture picture{{width, height, layout, {}}, {}};
    picture.bytes.resize(std::size_t(width * height * bytesPerPixel(layout)));
    // The seed comes from the size alone, so a failing size gives the same noise on every run.
    std::mt19937 random(std::uint32_t(width * 7919 + height));
    for (std::uint8_t &byte : picture.bytes)
        byte = std::uint8_t(random());
    return picture;
}

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string of our own.
        std::string pattern = (fs::temp_directory_path() / "moravel-dz-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    // The tests declare the folder before any writer, so the writer is destroyed first and the
    // files go after it.
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// Writes the whole picture under the base name "poster", which gives poster.dzi and the folder
// poster_files that the tests look into.
void writePyramid(const Picture &picture, TileFormat tiles, const fs::path &folder)
{
    const auto writer = imageLibrary().deepZoomWriter(picture.info, tiles, folder.string(), "poster", 1);
    // writeRow takes no row number, so the order of the calls is what places each row: top to
    // bottom, each row once.
    for (std::int64_t y = 0; y < picture.info.height; ++y)
        writer->writeRow(picture.row(y));
    writer->finish();
}

std::string fileText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keys are paths relative to the folder, so that pyramids in two different temporary folders can
// be compared as equal maps.
std::map<std::string, std::string> allFiles(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = fileText(entry.path());
    return files;
}

struct SizeCase {
    std::int64_t width;
    std::int64_t height;
    PixelLayout layout;
};

class DeepZoomSizes : public ::testing::TestWithParam<SizeCase> {};

// One pixel; exactly one tile; one pixel past a tile; tiles that end one
// short of, on and past 254-pixel borders; a single row and a single column.
INSTANTIATE_TEST_SUITE_P(Sizes, DeepZoomSizes,
                         ::testing::Values(SizeCase{1, 1, PixelLayout::Grey}, SizeCase{254, 254, PixelLayout::Rgb},
                                           SizeCase{255, 3, PixelLayout::Grey}, SizeCase{700, 509, PixelLayout::Rgb},
                                           SizeCase{763, 508, PixelLayout::Grey}, SizeCase{1, 600, PixelLayout::Rgb},
                                           SizeCase{600, 1, PixelLayout::Grey}));

TEST_P(DeepZoomSizes, DeepestTilesHoldTheRowsUnchanged)
{
    const SizeCase size = GetParam();
    const Picture picture = noisePicture(size.width, size.height, size.layout);
    TempFolder folder;
    writePyramid(picture, TileFormat::Png, folder.path());

    const DeepZoomDescriptor dz = deepZoomDescriptor(size.width, size.height, TileFormat::Png);
    const fs::path deepest = folder.path() / "poster_files" / std::to_string(dz.deepestLevel());
    const int pixelBytes = bytesPerPixel(size.layout);
    int tiles = 0;
    // A tile exists where its own area, without the overlap, starts inside the picture. With tiles
    // of 254, width 763 has columns starting at 0, 254, 508 and 762, the last with one pixel of
    // its own; height 508 has just two rows, since 508 is not less than 508.
    for (std::int64_t column = 0; column * dz.tileSize < size.width; ++column) {
        for (std::int64_t row = 0; row * dz.tileSize < size.height; ++row) {
            ++tiles;
            // The overlap is added on each side that has a neighbour and cut off at the picture's
            // edge. At width 700, column 0 covers 0 to 255, column 1 covers 253 to 509, and column
            // 2 covers 507 to 700, the right end excluded.
            const std::int64_t left = std::max<std::int64_t>(0, column * dz.tileSize - dz.overlap);
            const std::int64_t top = std::max<std::int64_t>(0, row * dz.tileSize - dz.overlap);
            const std::int64_t right = std::min(size.width, (column + 1) * dz.tileSize + dz.overlap);
            const std::int64_t bottom = std::min(size.height, (row + 1) * dz.tileSize + dz.overlap);
            const fs::path file = deepest / (std::to_string(column) + "_" + std::to_string(row) + ".png");
            const test::VipsPicture tile = test::readWithLibvips(file.string());
            // These sizes must hold before the pixels are compared, because the loop below steps
            // through the tile's buffer by them; a failed ASSERT leaves the test here.
            ASSERT_EQ(tile.width, right - left) << column << "_" << row;
            ASSERT_EQ(tile.height, bottom - top) << column << "_" << row;
            ASSERT_EQ(tile.bands, pixelBytes);
            for (std::int64_t y = top; y < bottom; ++y) {
                // The tile's first pixel is picture column left, so the expected bytes start that
                // many pixels into the row, while the tile's own rows count from top.
                const std::uint8_t *expected = picture.row(y) + left * pixelBytes;
                const std::uint8_t *actual = tile.pixels.data() + (y - top) * tile.width * pixelBytes;
                ASSERT_TRUE(std::equal(expected, expected + tile.width * pixelBytes, actual))
                    << "tile " << column << "_" << row << ", picture row " << y;
            }
        }
    }
    // The loop finds missing tiles; the file count finds surplus ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(deepest), {}), tiles);
    // Every level down to one pixel, and nothing else in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "poster_files"), {}), dz.deepestLevel() + 1);
    const test::VipsPicture top = test::readWithLibvips((folder.path() / "poster_files" / "0" / "0_0.png").string());
    EXPECT_EQ(top.width, 1);
    EXPECT_EQ(top.height, 1);
}

TEST(DeepZoomWriter, DescriptorTellsTheSizeTilesAndFormat)
{
    const Picture picture = noisePicture(700, 300, PixelLayout::Rgb);
    TempFolder folder;
    writePyramid(picture, TileFormat::Png, folder.path());
    const std::string dzi = fileText(folder.path() / "poster.dzi");
    EXPECT_NE(dzi.find("Format=\"png\""), std::string::npos) << dzi;
    EXPECT_NE(dzi.find("Overlap=\"1\""), std::string::npos) << dzi;
    EXPECT_NE(dzi.find("TileSize=\"254\""), std::string::npos) << dzi;
    EXPECT_NE(dzi.find("Width=\"700\""), std::string::npos) << dzi;
    EXPECT_NE(dzi.find("Height=\"300\""), std::string::npos) << dzi;
}

TEST(DeepZoomWriter, DeepestLevelIsTheCeilingOfTheLogOfTheLongerSide)
{
    // Levels double in size from one pixel at level 0, so sides on both sides of a power of two
    // matter: 1024 gives 10 and 1025 gives 11. 1,000,000 lies between 2^19 = 524,288 and 2^20 =
    // 1,048,576, hence 20.
    const struct {
        std::int64_t width, height;
        int level;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 3, 2}, {4, 2, 2}, {5, 1, 3}, {1, 1000, 10}, {1024, 1024, 10},
                 {1025, 7, 11}, {1'000'000, 1'000'000, 20}};
    for (const auto &c : cases)
        EXPECT_EQ(deepZoomDescriptor(c.width, c.height, TileFormat::Png).deepestLevel(), c.level)
            << c.width << "x" << c.height;
}

TEST(DeepZoomWriter, JpegTilesAreSmallAndSaySo)
{
    const Picture picture = noisePicture(300, 200, PixelLayout::Rgb);
    TempFolder folder;
    writePyramid(picture, TileFormat::Jpeg, folder.path());
    EXPECT_NE(fileText(folder.path() / "poster.dzi").find("Format=\"jpg\""), std::string::npos);
    // The longer side, 300, lies between 256 and 512, so the deepest level is 9. Column 1 starts
    // at 254 less the overlap of 1, which is 253, and runs to the picture's edge.
    const test::VipsPicture tile = test::readWithLibvips((folder.path() / "poster_files" / "9" / "1_0.jpg").string());
    EXPECT_EQ(tile.width, 300 - 253);
    EXPECT_EQ(tile.height, 200);
}

TEST(DeepZoomWriter, SamePictureGivesTheSameFiles)
{
    const Picture picture = noisePicture(900, 610, PixelLayout::Rgb);
    TempFolder first, second;
    writePyramid(picture, TileFormat::Png, first.path());
    // The second write runs with one libvips worker thread, so the files must not depend on the
    // thread count. The setting is global to the process; 0 brings back the default for later
    // tests.
    vips_concurrency_set(1);
    writePyramid(picture, TileFormat::Png, second.path());
    vips_concurrency_set(0);
    const auto a = allFiles(first.path());
    // Two empty folders would compare equal too. The deepest level alone has 4 by 3 = 12 tiles
    // here.
    EXPECT_GT(a.size(), 10u);
    // A plain truth check keeps a failure from printing the binary contents of all the files.
    EXPECT_TRUE(a == allFiles(second.path()));
}

TEST(DeepZoomWriter, AbandonedWriteReturnsPromptly)
{
    const Picture picture = noisePicture(2000, 2000, PixelLayout::Rgb);
    TempFolder folder;
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block destroys the writer after half the rows and without finish(), so the
        // time measured below includes its destructor.
        const auto writer =
            imageLibrary().deepZoomWriter(picture.info, TileFormat::Png, folder.path().string(), "poster", 1);
        for (std::int64_t y = 0; y < 1000; ++y)
            writer->writeRow(picture.row(y));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The descriptor must not appear for an unfinished pyramid, or a viewer would take it for a
    // complete one.
    EXPECT_FALSE(fs::exists(folder.path() / "poster.dzi"));
}

TEST(DeepZoomWriter, FolderThatCannotTakeTheTilesFailsWithTheSystemsReason)
{
    const Picture picture = noisePicture(10, 10, PixelLayout::Grey);
    TempFolder folder;
    std::ofstream(folder.path() / "file");  // a file where the folder should be
    // Creation, rows and finish() all sit inside the try, so the test accepts the error from
    // whichever of them reports it.
    try {
        const auto writer =
            imageLibrary().deepZoomWriter(picture.info, TileFormat::Png, (folder.path() / "file").string(), "poster", 1);
        for (std::int64_t y = 0; y < picture.info.height; ++y)
            writer->writeRow(picture.row(y));
        writer->finish();
        FAIL() << "no error";
    } catch (const PictureWriteError &error) {
        // This is the system's text for ENOTDIR.
        EXPECT_STREQ(error.what(), "Not a directory");
    }
}

} // namespace
} // namespace moravel
