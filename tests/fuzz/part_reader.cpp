// The part reader as the join uses it (openPictureReader on a file, then
// every row) on arbitrary files: a refusal is a PictureReadError, never a
// crash, a hang or a read out of bounds, and a file it reads gives exactly
// its rows. Random bytes rarely get past a signature and its checksums, so
// the first byte picks a mode: the file as it stands, or a real file of our
// layout (a PNG, a TIFF or an OpenEXR file of counts made by the tests' own
// encoder) edited by the input, byte by byte, with every PNG chunk's CRC
// made again afterwards so that the reader's deeper checks are reached: the
// zlib streams, the filters, the tags, the tiles, the attributes, the table
// of offsets and the blocks.

#include "formats/picture_formats.h"
#include "tests/support/crafted_exr.h"
#include "tests/support/crafted_files.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using moravel::test::craftedPixels;

enum class Mode { Raw, EditedPng, EditedTiff, EditedPngNoCrcs, EditedExr, EditedStoredExr };
constexpr int kModes = 6;

const std::string &pngTemplate()
{
    static const std::string file = moravel::test::craftedPng(
        craftedPixels(21, 9, 3), {.text = {{"moravel.version", "1"}, {"k", "v"}}, .idatBytes = 100});
    return file;
}

const std::string &tiffTemplate()
{
    static const std::string file =
        moravel::test::craftedTiff(craftedPixels(260, 3, 1), {.text = {{"moravel.version", "1"}}});
    return file;
}

// Three compressed blocks, the last of 4 rows; or, two pixels wide, two
// blocks that deflate cannot shrink, stored as they are.
const std::string &exrTemplate(bool stored)
{
    static const std::string compressed = moravel::test::craftedExr(
        moravel::test::craftedCounts(5, 36), {.text = {{"moravel.version", "1"}, {"k", "v"}}, .firstRow = 3,
                                              .wholeHeight = 40});
    static const std::string asTheyAre =
        moravel::test::craftedExr(moravel::test::craftedCounts(2, 20), {.text = {{"moravel.version", "1"}}});
    return stored ? asTheyAre : compressed;
}

// The template with each input byte pair (position, value) xored in.
std::string edited(const std::string &original, const std::uint8_t *data, std::size_t size)
{
    std::string file = original;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const std::size_t at = (std::size_t(data[i]) << 8 | data[i + 1]) % file.size();
        file[at] = char(file[at] ^ data[i + 2]);
    }
    // Now and then a file cut short.
    if (size % 7 == 3)
        file.resize(file.size() - size % file.size());
    return file;
}

void fixCrcs(std::string &png)
{
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16
                                     | std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
        if (length > png.size() - at - 12)
            return;
        const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + at + 4), length + 4));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + std::size_t(i)] = char(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

// The bytes as a file with a name: a memory file, opened again by its path
// in /proc as the join opens a part.
std::string asFile(const std::string &bytes)
{
    static const int fd = memfd_create("part", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Mode mode = static_cast<Mode>(data[0] % kModes);
    std::string file;
    switch (mode) {
    case Mode::Raw: file.assign(reinterpret_cast<const char *>(data + 1), size - 1); break;
    case Mode::EditedPng:
    case Mode::EditedPngNoCrcs:
        file = edited(pngTemplate(), data + 1, size - 1);
        if (mode == Mode::EditedPng)
            fixCrcs(file);
        break;
    case Mode::EditedTiff: file = edited(tiffTemplate(), data + 1, size - 1); break;
    case Mode::EditedExr:
    case Mode::EditedStoredExr: file = edited(exrTemplate(mode == Mode::EditedStoredExr), data + 1, size - 1); break;
    }
    try {
        const auto reader = moravel::openPictureReader(asFile(file));
        if (reader->width() < 1 || reader->height() < 1 || !reader->layout())
            __builtin_trap();
        // Sizes an edit can reach stay within a few megabytes a row.
        std::vector<std::uint8_t> row(std::size_t(reader->width()) * std::size_t(bytesPerPixel(*reader->layout())));
        for (std::int64_t y = 0; y < reader->height(); ++y)
            reader->readRow(row.data());
        // Past the last row is refused too.
        try {
            reader->readRow(row.data());
            __builtin_trap();
        } catch (const moravel::PictureReadError &) {
        }
    } catch (const moravel::PictureReadError &) {
        // a refused file is a good outcome
    }
    return 0;
}
