#pragma once

// A tile as moravel-render writes it: the PNG file of
// `moravel-render --view ... --size 256x256 [--paint R G B] -o tile.png`,
// byte for byte, parameters included, made in memory.

#include "deep/deep_picture.h"
#include "formats/picture_description.h"
#include "rows/render_driver.h"
#include "rows/row_painter.h"
#include "rows/row_pool.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace moravel::serve {

struct TilePicture {
    enum class End { Written, Fault, Stopped };
    End end = End::Written;
    std::string png;                // for Written: the file's bytes
    FpFault fault = FpFault::None;  // for Fault: the first one, in the window's order
};

// Draws the picture on the pool (a pool of one: on the calling thread) and
// encodes it as moravel-render does. Stopped, with nothing written, when
// stopRequest is raised meanwhile. Throws std::bad_alloc and
// PictureWriteError (formats/picture_writer.h) when memory or the encoder
// fail.
TilePicture renderTilePicture(const PictureParams &picture, const std::optional<PaintFactors> &paint,
                              RowPool &pool, const std::atomic<bool> *stopRequest);

// The same for a deep picture (description.deep), as moravel-render draws
// it, with its reference from the source (none: built for it alone). A
// description the deep arithmetic refuses throws std::invalid_argument.
TilePicture renderDeepTilePicture(const PictureDescription &description, RowPool &pool,
                                  const std::atomic<bool> *stopRequest, deep::DeepReferenceSource *source);

} // namespace moravel::serve
