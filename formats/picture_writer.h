#pragma once

// Picture files written row by row from the top, in memory that does not
// grow with the height. Every format moravel-render writes is one RowWriter,
// made by the registry of formats (formats/picture_formats.h) and written
// into a PictureOutput (formats/picture_output.h):
//
//   const auto output = makePictureOutput(path, format);  // nothing replaced yet
//   output->open();                                        // the temporary file or folder
//   const PictureInfo info{width, height, PixelLayout::Rgb, {{"Key", "value"}}};
//   std::unique_ptr<RowWriter> writer = output->makeWriter(info, threads);
//   for (y = 0; y < height; ++y)
//       writer->writeRow(pixels of row y);                 // width * bytesPerPixel(layout) bytes
//   writer->finish();                                      // the last bytes out
//   writer.reset();
//   output->commit();                                      // flushed to disc, moved into place
//
// Every failure throws PictureWriteError whose what() is the cause in the
// system's words ("No space left on device"), never a library's own line;
// libraries print nothing. Destroying a writer before finish() abandons the
// picture (an interrupted run): it returns promptly and throws nothing; the
// output then removes what was written.
//
// Output is deterministic: the same picture and text give the same bytes,
// whatever the thread count, with no timestamps, so a picture joined from
// parts equals a single run's file byte for byte. Where each format keeps
// the text pairs, and the pairs that moravel-render writes, README.md tells
// ("The parameters travel with the picture").

#include "files/file_errors.h"
#include "files/output_target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace moravel {

enum class PixelLayout {
    Grey,    // one byte a pixel, the grey level
    Rgb,     // three bytes a pixel: red, green, blue
    Counts,  // eight bytes a pixel: a row is its escape counts, then the squared moduli of its final z (CountRow)
};
inline constexpr int bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Grey ? 1 : layout == PixelLayout::Rgb ? 3 : 8;
}

// The largest side moravel-render draws.
inline constexpr std::int64_t kMaxPictureSide = 1'000'000;

struct TextEntry {
    std::string key;
    std::string value;
    friend bool operator==(const TextEntry &, const TextEntry &) = default;
};

struct PictureInfo {
    std::int64_t width = 0;   // 1 .. kMaxPictureSide
    std::int64_t height = 0;  // 1 .. kMaxPictureSide
    PixelLayout layout = PixelLayout::Rgb;
    std::vector<TextEntry> text;  // in the file's order
    // Where the rows lie in the whole picture, for the formats that record
    // it (OpenEXR's data window in its display window): the first of them,
    // and the whole picture's height (0: the rows are the whole picture).
    std::int64_t firstRow = 0;
    std::int64_t wholeHeight = 0;
};

// A row of PixelLayout::Counts as bytes: the width escape counts (32-bit,
// unsigned) and after them the width squared moduli |z|^2 of the final z
// (32-bit floats), each in the machine's byte order.
struct CountRow {
    static std::size_t bytes(std::int64_t width) { return std::size_t(width) * 8; }

    static void pack(const std::uint32_t *counts, const float *moduli, std::int64_t width, std::uint8_t *row)
    {
        std::memcpy(row, counts, std::size_t(width) * 4);
        std::memcpy(row + std::size_t(width) * 4, moduli, std::size_t(width) * 4);
    }

    static void unpack(const std::uint8_t *row, std::int64_t width, std::uint32_t *counts, float *moduli)
    {
        std::memcpy(counts, row, std::size_t(width) * 4);
        std::memcpy(moduli, row + std::size_t(width) * 4, std::size_t(width) * 4);
    }
};

// A failed write: what() is the cause, in the system's words where the
// system gave one (strerror of errno). The files layer's own error, so that
// a failure of the file underneath and one of the writer are caught alike.
using PictureWriteError = FileWriteError;

class RowWriter {
public:
    virtual ~RowWriter() = default;
    RowWriter() = default;
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // The next row from the top: width * bytesPerPixel(layout) bytes, copied
    // before the call returns. Throws PictureWriteError.
    virtual void writeRow(const std::uint8_t *pixels) = 0;

    // After the last row: everything written to the target. Throws PictureWriteError.
    virtual void finish() = 0;
};

} // namespace moravel
