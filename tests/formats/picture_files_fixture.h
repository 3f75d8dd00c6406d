#pragma once

// What the tests of the readers share: a folder of their own for the files
// they make, every row a reader gives, what a file holds, and why a file is
// refused.

#include "formats/picture_formats.h"
#include "tests/support/crafted_files.h"
#include "tests/support/vips_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace moravel::test {

inline std::string readAllRows(PictureReader &reader)
{
    std::string pixels;
    std::vector<std::uint8_t> row(std::size_t(reader.width()) * std::size_t(bytesPerPixel(*reader.layout())));
    for (std::int64_t y = 0; y < reader.height(); ++y) {
        reader.readRow(row.data());
        pixels.append(row.begin(), row.end());
    }
    return pixels;
}

// Why a file is refused when it is opened and all its rows are read
// ("read" when nothing is wrong), and whether its header was read.
struct Refusal {
    std::string problem = "read";
    bool opened = false;
};

inline Refusal refusalOf(const std::string &path)
{
    Refusal refusal;
    try {
        const auto reader = openPictureReader(path);
        refusal.opened = true;
        readAllRows(*reader);
    } catch (const PictureReadError &error) {
        refusal.problem = error.what();
    }
    return refusal;
}

// A crafted file, and why our reader refuses it.
struct RefusedFile {
    const char *name;
    std::string file;
    std::string problem;
    bool atOpen;  // found in the header, before any row
};

class PictureFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = std::filesystem::temp_directory_path() / (test + "." + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string file(const std::string &name) const { return (m_folder / name).string(); }

    // The bytes as the file `name`, replacing it; its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
        return file(name);
    }

    // Each file, written as fileName in turn, is refused for its own
    // problem at its own moment.
    void expectRefusals(const std::string &fileName, const std::vector<RefusedFile> &files) const
    {
        for (const RefusedFile &c : files) {
            SCOPED_TRACE(c.name);
            const Refusal refusal = refusalOf(write(fileName, c.file));
            EXPECT_EQ(refusal.problem, c.problem);
            EXPECT_EQ(refusal.opened, !c.atOpen);
        }
    }

    std::filesystem::path m_folder;
};

// The file holds exactly these pixels and text pairs, as our reader reads
// it and as libvips does.
inline void expectHolds(const std::string &path, const CraftedPixels &pixels, const TextPairs &text)
{
    const auto reader = openPictureReader(path);
    EXPECT_EQ(reader->width(), pixels.width);
    EXPECT_EQ(reader->height(), pixels.height);
    EXPECT_EQ(reader->layout(), pixels.channels == 1 ? PixelLayout::Grey : PixelLayout::Rgb);
    std::vector<TextEntry> expected;
    for (const auto &[key, value] : text)
        expected.push_back({key, value});
    EXPECT_EQ(reader->text(), expected);
    const std::string read = readAllRows(*reader);
    EXPECT_EQ(read, pixels.bytes);
    const VipsPicture seen = readWithLibvips(path);
    EXPECT_EQ(std::string(seen.pixels.begin(), seen.pixels.end()), read);
}

} // namespace moravel::test
