// The registry of formats: the names it knows and what each format can do,
// a PNG written into memory as the very bytes of its file, and the text
// pairs of a file chosen by its name.

#include "files/output_file.h"
#include "formats/picture_formats.h"
#include "formats/viewer_page.h"
#include "tests/support/vips_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace moravel {
namespace {

namespace fs = std::filesystem;

TEST(OutputFormatOfName, FollowsTheExtensionInAnyCase)
{
    // The last path component alone decides, whatever its case: dir.png/A.BMP is a bitmap in spite
    // of its folder, and x.tar.png goes by what follows its last dot.
    EXPECT_EQ(formatForFileName("a.bmp"), PictureFormat::Bmp);
    EXPECT_EQ(formatForFileName("dir.png/A.BMP"), PictureFormat::Bmp);
    EXPECT_EQ(formatForFileName("poster.Png"), PictureFormat::Png);
    EXPECT_EQ(formatForFileName("../x.tar.png"), PictureFormat::Png);
    EXPECT_EQ(formatForFileName("poster.tif"), PictureFormat::Tiff);
    EXPECT_EQ(formatForFileName("poster.TIFF"), PictureFormat::Tiff);
    EXPECT_EQ(formatForFileName("web/poster.dzi"), PictureFormat::DeepZoom);
    EXPECT_EQ(formatForFileName("POSTER.DZI"), PictureFormat::DeepZoom);
    EXPECT_EQ(formatForFileName("counts.exr"), PictureFormat::Exr);
    EXPECT_EQ(formatForFileName("frames/0001.EXR"), PictureFormat::Exr);
    // The extension must match whole, so a.pngx and a.ti name no format, and it must be the last
    // one, so a.bmp.gz and a.exr.gz fail too. A name that is nothing but an extension, such as
    // .png or dir/.bmp, counts as having none.
    for (const char *name : {"", "a", "a.jpg", "a.bmp.gz", "bmp", "a.", ".png", "dir/.bmp", "dir.bmp/x", "a.pngx",
                             "a.tiffx", "a.ti", ".dzi", "a.html", ".exr", "a.exr.gz"})
        EXPECT_FALSE(formatForFileName(name).has_value()) << '"' << name << '"';
}

// Here the name comes without its dot and in any case. A Deep Zoom picture is known by its file
// name above, yet refused here because it is not one file.
TEST(PictureFormats, FormatOptionNamesOneFileFormatsOnly)
{
    const struct {
        const char *name;
        std::optional<PictureFormat> format;
    } cases[] = {
        {"bmp", PictureFormat::Bmp}, {"png", PictureFormat::Png},  {"PNG", PictureFormat::Png},
        {"tif", PictureFormat::Tiff}, {"Tiff", PictureFormat::Tiff}, {"EXR", PictureFormat::Exr},
        {"dzi", std::nullopt},  // a folder of files
        {"jpeg", std::nullopt},      {"", std::nullopt},           {".png", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oneFileFormatNamed(c.name), c.format) << '"' << c.name << '"';
    // Both texts are compared whole, so a new extension or a changed order in the registry shows
    // here. The second one also lists .dzi, which the option does not take.
    EXPECT_EQ(oneFileFormatNamesText(), "bmp, png, tif, tiff or exr");
    EXPECT_EQ(fileNameExtensionsText(), ".bmp, .png, .tif, .tiff, .exr or .dzi");
}

TEST(PictureFormats, WhatEachFormatCanDo)
{
    const struct {
        PictureFormat format;
        // The rows below fill these flags by position, so the order here must stay the order of
        // the columns in the table.
        bool oneFile, holdsText, seeks, part, memory, temporaryFolder, counts;
    } cases[] = {
        {PictureFormat::Bmp, true, false, false, false, false, false, false},
        {PictureFormat::Png, true, true, false, true, true, false, false},
        {PictureFormat::Tiff, true, true, true, true, false, true, false},
        {PictureFormat::Exr, true, true, true, true, false, false, true},
        {PictureFormat::DeepZoom, false, true, false, false, false, false, false},
    };
    // A format added to the registry without a row here fails at once, before the loop could pass
    // over it.
    ASSERT_EQ(pictureFormats().size(), std::size(cases));
    for (const auto &c : cases) {
        const FormatTraits &traits = traitsOf(c.format);
        SCOPED_TRACE(std::string(traits.extensions.front()));
        EXPECT_EQ(traits.format, c.format);
        EXPECT_EQ(traits.oneFile, c.oneFile);
        EXPECT_EQ(traits.holdsText, c.holdsText);
        EXPECT_EQ(traits.seeks, c.seeks);
        EXPECT_EQ(canBePart(c.format), c.part);
        EXPECT_EQ(traits.inMemory, c.memory);
        EXPECT_EQ(traits.usesTemporaryFolder, c.temporaryFolder);
        EXPECT_EQ(traits.holdsCounts, c.counts);
        // Asked for colour, a format that holds counts must answer with the counts layout, and the
        // others must keep the layout they were given.
        EXPECT_EQ(fileLayout(c.format, PixelLayout::Rgb), c.counts ? PixelLayout::Counts : PixelLayout::Rgb);
    }
}

TEST(PictureFormats, TheRoomATiffsReducedLevelsTakeInTheTemporaryFolder)
{
    // Tiles of 256 x 256, each uncompressed plus a thousandth and 64 bytes,
    // and 4096 bytes a level; the levels halve while a side exceeds 256
    // and neither is a single pixel.
    const std::uint64_t rgbTile = 256 * 256 * 3 + 196 + 64;
    // 65536 bytes, a thousandth rounded down to 65, and 64 more make 65665 a grey tile. A colour
    // tile is 196608 + 196 + 64 = 196868.
    const std::uint64_t greyTile = 256 * 256 + 65 + 64;
    const struct {
        std::int64_t width, height;
        PixelLayout layout;
        bool direct;
        // The sum over the temporary files, then the biggest single one. For 1000 x 600 in colour
        // that is 992532 and 791568 bytes; written direct, the full-size level joins them and
        // makes it 3359044 and 2366512.
        std::uint64_t bytes, largest;
    } cases[] = {
        // 1000 x 600: 500 x 300 (2 x 2 tiles), 250 x 150 (1 tile).
        {1000, 600, PixelLayout::Rgb, false, 4 * rgbTile + 4096 + rgbTile + 4096, 4 * rgbTile + 4096},
        // The same into a FIFO: the whole file too, 4 x 3 tiles.
        {1000, 600, PixelLayout::Rgb, true, 12 * rgbTile + 4096 + 5 * rgbTile + 2 * 4096, 12 * rgbTile + 4096},
        // No level below a picture of one tile.
        {256, 256, PixelLayout::Grey, false, 0, 0},
        // 257 x 1: no level, the picture is a pixel high.
        {257, 1, PixelLayout::Grey, false, 0, 0},
        // 3000 x 10 grey: 1500 x 5 (6 tiles), 750 x 2 (3), 375 x 1 (2), the last.
        {3000, 10, PixelLayout::Grey, false, 11 * greyTile + 3 * 4096, 6 * greyTile + 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.direct ? " direct" : ""));
        const TemporaryFiles files =
            temporaryFiles(PictureFormat::Tiff, PictureInfo{c.width, c.height, c.layout, {}}, c.direct);
        EXPECT_EQ(files.total, c.bytes);
        EXPECT_EQ(files.largest, c.largest);
    }
    // The direct flag is set, which for a TIFF adds the whole file, and the picture is huge, so a
    // format that wrongly counted temporary files could not come out at zero.
    for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp, PictureFormat::DeepZoom})
        EXPECT_EQ(temporaryFiles(format, PictureInfo{40000, 40000, PixelLayout::Rgb, {}}, true).total, 0u);
}

// Gives each test a new folder of its own and removes it with its contents afterwards, so the
// fixed file names used in the tests cannot meet files of another run.
class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen letters over the X's in place, so the pattern has to be a
        // string that can be changed, and the path is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "moravel-formats-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
    }
    void TearDown() override { fs::remove_all(m_path); }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

    static std::string contentOf(const std::string &path)
    {
        // Binary mode and stream buffer iterators give every byte as it is, with no white space
        // skipped, as comparing whole files needs.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path m_path;
};

// Rows whose every byte depends on its place.
std::vector<std::uint8_t> rowOf(const PictureInfo &info, std::int64_t y)
{
    std::vector<std::uint8_t> row(std::size_t(info.width * bytesPerPixel(info.layout)));
    // The sum wraps at 256. Byte 3 of row 2 is 15 + 22 = 37; its neighbour in the row is 5 more
    // and the byte below it 11 more.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = std::uint8_t(i * 5 + std::size_t(y) * 11);
    return row;
}

// Hands over the rows from the top down and ends with finish, the order a writer expects. Each row
// is a temporary that is gone once its call returns, so a writer must have used or copied it by
// then.
void writeRows(RowWriter &writer, const PictureInfo &info)
{
    for (std::int64_t y = 0; y < info.height; ++y)
        writer.writeRow(rowOf(info, y).data());
    writer.finish();
}

using InMemory = Folder;

// Writes one picture twice, into memory on four threads and into a file on one, and compares the
// bytes. The file is then read by libvips, which proves the pixels of both, as their bytes are
// equal.
TEST_F(InMemory, APngInMemoryIsTheBytesOfItsFile)
{
    // 300 rows of 1000 colour pixels: several strips, compressed on four threads.
    for (const PictureInfo &info : {PictureInfo{1000, 300, PixelLayout::Rgb, {{"moravel.version", "1"}}},
                                    PictureInfo{7, 1, PixelLayout::Grey, {}}}) {
        SCOPED_TRACE(std::to_string(info.width) + "x" + std::to_string(info.height));
        std::vector<std::uint8_t> bytes(100, 0xAB);  // emptied first
        // The writer fills the vector passed to it, so the vector is declared first and outlives
        // it. Its contents are compared only after finish.
        const auto memory = makeMemoryWriter(PictureFormat::Png, info, bytes, 4);
        writeRows(*memory, info);

        const std::string path = file("same.png");
        {
            const auto output = makePictureOutput(path, PictureFormat::Png);
            // The output is opened before it makes a writer, and committed only when the rows are
            // finished.
            output->open();
            auto writer = output->makeWriter(info, 1);
            writeRows(*writer, info);
            writer.reset();
            output->commit();
        }
        const std::string fileBytes = contentOf(path);
        ASSERT_EQ(std::string(bytes.begin(), bytes.end()), fileBytes);

        const test::VipsPicture read = test::readWithLibvips(path);
        ASSERT_EQ(read.width, info.width);
        ASSERT_EQ(read.height, info.height);
        for (std::int64_t y = 0; y < info.height; ++y) {
            const std::vector<std::uint8_t> row = rowOf(info, y);
            // The pixels read lie row after row without padding, so row 2 of the 1000 pixel colour
            // picture starts at byte 6000. The offset comes from the expected size, which is why
            // width and height are asserted first.
            const auto start = read.pixels.begin() + std::ptrdiff_t(y) * std::ptrdiff_t(row.size());
            ASSERT_TRUE(std::equal(row.begin(), row.end(), start)) << "row " << y;
        }
    }
}

TEST(InMemoryFormats, OnlyThoseThatSaySo)
{
    const PictureInfo info{4, 4, PixelLayout::Rgb, {}};
    std::vector<std::uint8_t> bytes;
    for (const FormatTraits &traits : pictureFormats()) {
        SCOPED_TRACE(std::string(traits.extensions.front()));
        // Holds the flag against what the factory does: a format that claims memory must give a
        // writer, and one that does not must throw rather than return null.
        if (traits.inMemory)
            EXPECT_NE(makeMemoryWriter(traits.format, info, bytes), nullptr);
        else
            EXPECT_THROW(makeMemoryWriter(traits.format, info, bytes), PictureWriteError);
    }
}

using TextByName = Folder;

// Stores the same two pairs in a PNG and in a poster's page, then asks for them by three names.
// The descriptor's name must lead to the page beside it.
TEST_F(TextByName, APostersPageOrThePicturesOwnPairs)
{
    const std::vector<TextEntry> pairs{{"moravel.version", "1"}, {"moravel.size", "3x2"}};
    // A picture keeps them itself.
    {
        OutputFile out(file("p.png"));
        out.open();
        const PictureInfo info{3, 2, PixelLayout::Grey, pairs};
        const auto writer = makeRowWriter(PictureFormat::Png, info, out.target(), 1);
        writeRows(*writer, info);
        out.commit();
    }
    // A poster in its page, beside the descriptor.
    ViewerPage page;
    // The name is also the stem of the two files written below, poster.html and poster.dzi.
    page.title = page.pyramidName = "poster";
    page.descriptor = deepZoomDescriptor(3, 2, TileFormat::Png);
    page.metadata = pairs;
    std::ofstream(file("poster.html"), std::ios::binary) << viewerPageHtml(page);
    std::ofstream(file("poster.dzi")) << "<Image/>";  // never read: the page beside it is

    for (const char *name : {"p.png", "poster.html", "poster.dzi"}) {
        SCOPED_TRACE(name);
        std::vector<TextEntry> text = pictureText(file(name));
        // A viewport entry is not one of the pairs given above, so it is taken out before the
        // comparison, which also checks their order.
        std::erase_if(text, [](const TextEntry &entry) { return entry.key == "viewport"; });
        EXPECT_EQ(text, pairs);
    }
    // Neither a descriptor's name nor a picture's may yield an empty list when there is nothing to
    // read; both throw.
    EXPECT_THROW(pictureText(file("missing.dzi")), PictureReadError);
    EXPECT_THROW(pictureText(file("missing.png")), PictureReadError);
}

} // namespace
} // namespace moravel
