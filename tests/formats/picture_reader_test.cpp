// PNG and TIFF files read back row by row: the writers' pixels and text
// exactly, and files that cannot be read told apart.

#include "files/output_file.h"
#include "formats/picture_formats.h"
#include "tests/formats/picture_files_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace moravel {
namespace {

// A pixel value no two neighbours share, so a shifted or repeated row shows.
std::uint8_t sample(std::int64_t x, std::int64_t y, int channel)
{
    // The remainder fits a byte, and 251 is prime, so two columns of a row agree only when they
    // lie a multiple of 251 apart, and so do two rows of a column. sample(20, 10, 2) is 140 + 130
    // + 202 = 472, less 251, which is 221.
    return std::uint8_t((x * 7 + y * 13 + channel * 101) % 251);
}

class PictureReaderTest : public test::PictureFilesTest {
protected:
    std::string writePicture(const std::string &name, PictureFormat format, const PictureInfo &info)
    {
        // The path is built first because the output file declared next has the name of the
        // fixture's file function and hides it from there on.
        const std::string path = file(name);
        OutputFile file(path);
        file.open();
        const auto writer = makeRowWriter(format, info, file.target(), 2);
        const int channels = bytesPerPixel(info.layout);
        std::vector<std::uint8_t> row(std::size_t(info.width) * std::size_t(channels));
        for (std::int64_t y = 0; y < info.height; ++y) {
            for (std::int64_t x = 0; x < info.width; ++x)
                for (int c = 0; c < channels; ++c)
                    row[std::size_t(x * channels + c)] = sample(x, y, c);
            // One buffer serves all the rows and is overwritten as soon as this call returns.
            writer->writeRow(row.data());
        }
        // The writer must complete the picture before commit puts it under its name.
        writer->finish();
        file.commit();
        return path;
    }
};

TEST_F(PictureReaderTest, ReadsTheWritersPixelsAndTextRowByRow)
{
    // The last value has an equals sign of its own. A TIFF keeps its pairs as key=value lines, so
    // that value survives only if the line is split at the first sign.
    const std::vector<TextEntry> text{{"moravel.version", "1"}, {"moravel.view", "-2 1 -1.5 1.5"}, {"Title", "x=y"}};
    const struct {
        PictureFormat format;
        const char *name;
        PixelLayout layout;
        std::int64_t width, height;
    } cases[] = {
        {PictureFormat::Png, "grey.png", PixelLayout::Grey, 37, 5},
        {PictureFormat::Png, "colour.png", PixelLayout::Rgb, 1, 1},
        // Taller than a strip of rows: the strips join without a seam.
        {PictureFormat::Png, "tall.png", PixelLayout::Rgb, 3000, 700},
        {PictureFormat::Tiff, "grey.tif", PixelLayout::Grey, 300, 301},
        {PictureFormat::Tiff, "colour.tif", PixelLayout::Rgb, 1000, 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writePicture(c.name, c.format, PictureInfo{c.width, c.height, c.layout, text});
        const auto reader = openPictureReader(path);
        // The size, layout and text must be known before a row is read. For a TIFF the size must
        // be that of the full picture, not of a reduced level stored with it.
        EXPECT_EQ(reader->width(), c.width);
        EXPECT_EQ(reader->height(), c.height);
        EXPECT_EQ(reader->layout(), c.layout);
        EXPECT_EQ(reader->text(), text);
        const int channels = bytesPerPixel(c.layout);
        std::vector<std::uint8_t> row(std::size_t(c.width) * std::size_t(channels));
        for (std::int64_t y = 0; y < c.height; ++y) {
            // The call takes no row number: the reader moves down by itself, so the rows must be
            // asked for from the top. The assertion below stops at the first wrong byte, as the
            // tall picture alone has 6.3 million.
            reader->readRow(row.data());
            for (std::int64_t x = 0; x < c.width; ++x)
                for (int k = 0; k < channels; ++k)
                    ASSERT_EQ(row[std::size_t(x * channels + k)], sample(x, y, k)) << x << "," << y;
        }
        // One row past the end must throw, not repeat the last row or leave the buffer as it was.
        EXPECT_THROW(reader->readRow(row.data()), PictureReadError);
    }
}

TEST_F(PictureReaderTest, FilesItCannotReadSayWhy)
{
    const std::string png = writePicture("whole.png", PictureFormat::Png, PictureInfo{200, 200, PixelLayout::Rgb, {}});
    const std::string tiff = writePicture("whole.tif", PictureFormat::Tiff, PictureInfo{200, 200, PixelLayout::Rgb, {}});
    writePicture("bitmap.bmp", PictureFormat::Bmp, PictureInfo{4, 4, PixelLayout::Rgb, {}});
    std::ofstream((m_folder / "junk.png").string()) << "no picture here";
    std::ofstream((m_folder / "empty.png").string()).flush();
    // Half of each file is kept, which hurts the two formats differently: the PNG still opens,
    // while the TIFF does not. The output stream is a temporary, so it is closed, and the copy
    // complete, before the next step.
    for (const auto &[from, to] : {std::pair{png, "cut.png"}, std::pair{tiff, "cut.tif"}}) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream((m_folder / to).string(), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // Only opens the file and reads no rows. A file that opens after all gives the word read,
    // which then fails the comparison with the expected reason.
    const auto whyNot = [this](const char *name) {
        try {
            openPictureReader((m_folder / name).string());
            return std::string("read");
        } catch (const PictureReadError &error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(whyNot("missing.png"), "No such file or directory");
    EXPECT_EQ(whyNot("junk.png"), "not a PNG, TIFF or OpenEXR picture");
    EXPECT_EQ(whyNot("empty.png"), "not a PNG, TIFF or OpenEXR picture");
    EXPECT_EQ(whyNot("bitmap.bmp"), "not a PNG, TIFF or OpenEXR picture");
    EXPECT_EQ(whyNot(""), "a directory, not a file");
    // A TIFF cut short has lost its directory, which comes last.
    EXPECT_TRUE(whyNot("cut.tif").starts_with("its first directory's offset, ")) << whyNot("cut.tif");

    // The header of a PNG cut short is sound; its rows run out.
    const auto cut = openPictureReader((m_folder / "cut.png").string());
    std::vector<std::uint8_t> row(200 * 3);
    std::string error;
    // The first throw ends the loop. Had all 200 rows been read, the error would stay empty and
    // the check below would fail. Only the start of the message is compared, as the byte it names
    // depends on the compressed size.
    try {
        for (int y = 0; y < 200; ++y)
            cut->readRow(row.data());
    } catch (const PictureReadError &e) {
        error = e.what();
    }
    EXPECT_TRUE(error.starts_with("the file ends inside chunk IDAT at byte ")) << error;
}

TEST(TextPairsOfLines, SplitsAtTheFirstEqualsSign)
{
    // An empty line and a line without an equals sign are passed over, while c= is kept with an
    // empty value.
    EXPECT_EQ(textPairsOfLines("a=1\nb=x=y\n\nno pair\nc=\n"),
              (std::vector<TextEntry>{{"a", "1"}, {"b", "x=y"}, {"c", ""}}));
    // The last line counts even when no newline ends it.
    EXPECT_EQ(textPairsOfLines("last=without newline"), (std::vector<TextEntry>{{"last", "without newline"}}));
    EXPECT_TRUE(textPairsOfLines("").empty());
}

} // namespace
} // namespace moravel
