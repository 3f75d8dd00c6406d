#pragma once

// Picture files written row by row from the top, in memory that does not
// grow with the height. Every format moravel-render writes is one RowWriter:
//
//   OutputFile file(path);                         // formats/output_file.h
//   file.open();                                   // temporary file, or the device itself
//   const PictureInfo info{width, height, PixelLayout::Rgb, {{"Key", "value"}}};
//   std::unique_ptr<RowWriter> writer = makeRowWriter(format, info, file.target());
//   for (y = 0; y < height; ++y)
//       writer->writeRow(pixels of row y);         // width * bytesPerPixel(layout) bytes
//   writer->finish();                              // the last bytes out
//   file.commit();                                 // flushed to disc, renamed over the target
//
// Every failure throws PictureWriteError whose what() is the cause in the
// system's words ("No space left on device"), never a library's own line;
// libraries print nothing. Destroying a writer before finish() abandons the
// picture (an interrupted run): it returns promptly and throws nothing; the
// OutputFile then removes the temporary file.
//
// Output is deterministic: the same picture and text give the same bytes,
// whatever the thread count, with no timestamps, so a picture joined from
// parts equals a single run's file byte for byte.
//
// The text pairs travel in the file:
//   .png   one tEXt chunk per pair, before the image data: keyword = key
//          (1-79 printable Latin-1 characters, no leading, trailing or double
//          spaces), text = value (Latin-1, no NUL);
//   .tif   the ImageDescription tag of the full-size image: the pairs as
//          lines "key=value\n" in order (keys without '=' or newlines,
//          values without newlines);
//   .bmp   nowhere (the format has no place for them).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravel {

enum class PictureFormat { Bmp, Png, Tiff };

// ".bmp", ".png", ".tif" or ".tiff" in any case at the end of the last part
// of the path (something must stand before the dot); anything else: none.
std::optional<PictureFormat> formatForFileName(std::string_view fileName);

enum class PixelLayout {
    Grey,  // one byte a pixel, the grey level
    Rgb,   // three bytes a pixel: red, green, blue
};
inline constexpr int bytesPerPixel(PixelLayout layout) { return layout == PixelLayout::Grey ? 1 : 3; }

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
};

// Why the format cannot hold a picture of that size ("a bitmap file holds
// at most ..."), or nothing when it can. Checked before anything is drawn:
// the command line reports it as a usage error.
std::optional<std::string> pictureSizeProblem(PictureFormat format, std::int64_t width, std::int64_t height);

// A failed write: what() is the cause, in the system's words where the
// system gave one (strerror of errno).
class PictureWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the bytes go: an open descriptor owned by the caller (OutputFile).
struct OutputTarget {
    int fd = -1;            // open for reading and writing where possible
    bool seekable = false;  // a regular file (or a seekable device): writers may seek
    bool regular = false;   // a regular file (the temporary one): writers may also read back
    std::string path;       // the file the descriptor writes: the temporary file, or the device
};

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

// The writer of `format` into `target`. The size must be one the format can
// hold (pictureSizeProblem). `threads` is how many threads the encoder may
// compress on (0: one per processor); the bytes do not depend on it. Throws
// PictureWriteError when the target cannot take the format (a TIFF needs a
// target it can seek in).
std::unique_ptr<RowWriter> makeRowWriter(PictureFormat format, const PictureInfo &info, const OutputTarget &target,
                                         int threads = 0);

} // namespace moravel
