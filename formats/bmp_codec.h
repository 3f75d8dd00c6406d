#pragma once

// Windows bitmap files without Qt: the writer behind Save and the command-line
// renderer, and the reader for the pictures the program ships.
//
// Pixels are 32-bit 0xAARRGGBB values (Qt's Format_RGB32 layout), row 0 at the
// top. Sizes are capped: each side at most kMaxBmpSide pixels and the whole
// picture at most kMaxBmpPixels pixels; the size arithmetic never wraps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace moravel {

// The cap of a picture held whole in memory, here and in the window's
// bitmaps; the streamed writer (bmp_writer.h) is bound by the format alone.
inline constexpr int kMaxBmpSide = 32767;
inline constexpr std::int64_t kMaxBmpPixels = std::int64_t(1) << 28;

// A bitmap that cannot be written at that size, or a file that is not a
// bitmap this reader understands. The message names the problem.
class BmpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The compression field of the information header.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;

// --- Headers ----------------------------------------------------------------

// True when width x height is inside the cap.
bool isWritableBmpSize(int width, int height);

// Bytes of one stored row: bitCount bits per pixel, padded to 4 bytes.
// Within the cap this is at most 98,304, so it fits every integer type used.
std::uint32_t paddedRowBytes(int width, int bitCount);

// The file header and the 40-byte information header, positive height (rows
// bottom-up), zero resolution; pixel data follows the palette of
// paletteEntries entries. The size must be inside the cap.
std::vector<std::uint8_t> bmpHeaders(int width, int height, int bitCount, std::uint32_t compression,
                                     std::uint32_t paletteEntries, std::uint32_t coloursUsed,
                                     std::uint32_t imageSize);

// --- Writing 24-bit files -------------------------------------------------

// The size of a 24-bit bitmap file of width x height pixels. Throws BmpError
// when the size is outside the cap (a side of 0 is allowed: no pixel data).
std::uint32_t bmp24FileSize(int width, int height);

// Returns row y (0 = top) as width pixels. Called once per row, bottom row first.
using BmpRowSource = std::function<const std::uint32_t *(int y)>;
// Receives the file's bytes in order; it throws to stop the writing.
using BmpByteSink = std::function<void(const std::uint8_t *data, std::size_t size)>;

// Streams a 24-bit uncompressed bitmap file (BITMAPINFOHEADER, rows bottom-up,
// B,G,R bytes padded to 4) one row at a time, so a large picture needs no
// second copy in memory. The size is checked before the first byte goes out.
void writeBmp24(int width, int height, const BmpRowSource &rowAt, const BmpByteSink &sink);

// The whole file in memory; stridePixels is the distance between row starts.
std::vector<std::uint8_t> encodeBmp24(int width, int height, const std::uint32_t *pixels,
                                      std::ptrdiff_t stridePixels);

// --- Writing 24-bit files of any size the format holds ----------------------

// The streamed writer (formats/bmp_writer.h) is limited by the format alone:
// the file size, the image size and the sides are 32-bit fields.
inline constexpr std::uint64_t kMaxBmpFileBytes = 0xFFFFFFFFu;

// Bytes of one stored 24-bit row, padded to 4.
std::uint64_t bmp24RowBytes(std::int64_t width);

// The size of a 24-bit file of width x height, or nothing when it would not
// fit the format's 32-bit fields.
std::optional<std::uint64_t> bmp24LargeFileSize(std::int64_t width, std::int64_t height);

// The 54 header bytes of such a file. Rows are stored bottom-up or, with
// topDown, from the top (a negative height, for targets that cannot seek).
// Throws BmpError when the size does not fit.
std::vector<std::uint8_t> bmp24Header(std::int64_t width, std::int64_t height, bool topDown);

// --- Reading --------------------------------------------------------------

struct DecodedBmp {
    int width = 0;
    int height = 0;
    int bitCount = 0;                  // as stored: 1, 4, 8 or 24
    std::uint32_t compression = kBiRgb;
    int paletteSize = 0;               // colours in the file's palette
    std::vector<std::uint32_t> pixels; // 0xFFRRGGBB, row 0 at the top
};

// Reads a bitmap file with a 40-byte BITMAPINFOHEADER: 1, 4 and 8 bits
// palettised, 8 bits RLE8, 24 bits; bottom-up or (uncompressed) top-down.
// Pixels that an RLE8 stream skips over with a delta or an early end of line
// or bitmap take the colour of palette entry 0.
// Throws BmpError on anything malformed or outside the size cap; it reads
// nothing outside [data, data + size).
DecodedBmp decodeBmp(const std::uint8_t *data, std::size_t size);

} // namespace moravel
