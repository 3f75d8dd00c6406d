#pragma once

// Tiled BigTIFF files with a pyramid of reduced levels, deflate-compressed,
// through libvips, the library made for images larger than memory.
//
// The rows reach libvips's TIFF saver as a Deep Zoom pyramid's do, through
// the row feed (vips_bridge/vips_row_feed.h); the saver writes into a target of
// our own over the output's descriptor. The reduced levels are built in the
// same pass; libvips keeps them in temporary files (in TMPDIR) until it
// joins them to the file at the end. TIFF writing seeks and reads back, so
// a device or a FIFO gets the file from a scratch file in TMPDIR once it is
// complete. The text pairs go into the ImageDescription tag.

#include "formats/picture_writer.h"

#include <memory>

namespace moravel {

std::unique_ptr<RowWriter> makeTiffWriter(const PictureInfo &info, const OutputTarget &target, int threads);

} // namespace moravel
