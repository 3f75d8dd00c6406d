#pragma once

// PNG files streamed row by row, compressed on several threads.
//
// One deflate stream on one thread is slower than the renderer on all
// cores, so the rows are cut into strips of a fixed size (a quarter of a
// megabyte or one row, whichever is larger; it depends on the width alone,
// and the last strip's worth of rows is cut sixteen times finer), and each
// strip is filtered and deflated on its own thread, ending on a byte
// boundary (a sync flush), as pigz does. The strips, in order, form one
// zlib stream whose Adler-32 is combined from theirs. The bytes depend on
// the picture and its text only, never on the thread count or timing.
//
// The chunks are plain: IHDR, one tEXt per text pair, one IDAT per strip,
// IEND; no time, gamma or other chunk.

#include "formats/picture_writer.h"

#include <memory>
#include <vector>

namespace moravel {

std::unique_ptr<RowWriter> makePngWriter(const PictureInfo &info, const OutputTarget &target, int threads);

// The same file's bytes into memory: bytes is emptied, then grows as the
// strips are done, and holds the whole file after finish().
std::unique_ptr<RowWriter> makePngWriter(const PictureInfo &info, std::vector<std::uint8_t> &bytes, int threads);

// The number of rows in each compressed strip for a row of rowBytes bytes.
std::int64_t pngStripRows(std::uint64_t rowBytes);

// The row after the strip that starts at row first of a picture of height
// rows: strips of stripRows rows, the last stripRows rows of the picture in
// strips a sixteenth as tall, so that little is left to compress at the end.
std::int64_t pngStripEnd(std::int64_t first, std::int64_t height, std::int64_t stripRows);

} // namespace moravel
