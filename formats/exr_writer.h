#pragma once

// The escape counts of a picture as an OpenEXR file, written through the
// OpenEXR library: a scanline file of two channels, N (UINT, each pixel's
// escape count, the name that colouring and video tools of deep zooms read)
// and Z2 (FLOAT, the squared modulus |z|^2 of the z the pixel's orbit ended
// at), ZIP-compressed in blocks of 16 rows, and a string attribute for
// each text pair. The rows of a part are its rows of the whole picture: the
// data window holds them, the display window is the whole picture.
//
// The rows stream out as they come, in batches of the blocks that the
// library compresses at once on a few threads of its own, as many as the
// width leaves room for (kExrBufferRoom); a thread of the writer's own
// hands one batch to the library while the next one fills.
// The bytes depend on nothing but the picture and its text. The table of
// block offsets after the header is written last, so the file is made in a
// seekable target; a device or a FIFO gets it from a scratch file in TMPDIR
// once complete.

#include "formats/picture_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace moravel {

// The channels, in the file's order.
inline constexpr std::string_view kExrCountChannel = "N";
inline constexpr std::string_view kExrModulusChannel = "Z2";

// The rows in each compressed block of OpenEXR's ZIP compression, and the
// zlib level the blocks are compressed at.
inline constexpr std::int64_t kExrBlockRows = 16;
inline constexpr int kExrZipLevel = 1;

// What the blocks in flight may take: each holds its 16 rows in the batch
// being written and the one filling, and in the library raw, compressed and
// in a scratch copy. Two blocks a compressing thread; at least one block,
// compressed on the writing thread.
inline constexpr std::uint64_t kExrBufferRoom = std::uint64_t(128) << 20;

// The threads the library compresses on for a picture of that width, at
// most `threads` (0: one per processor); 0 means the writing thread alone.
int exrCompressionThreads(std::int64_t width, int threads);

// The most bytes a file of the picture can take: every block stored as it
// is (the library does so when deflate cannot shrink it), with the header.
std::uint64_t exrFileBound(const PictureInfo &info);

// The writer of info (layout Counts) into target. Throws PictureWriteError,
// also for a text pair that cannot be an attribute of the file.
std::unique_ptr<RowWriter> makeExrWriter(const PictureInfo &info, const OutputTarget &target, int threads);

} // namespace moravel
