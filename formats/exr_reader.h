#pragma once

// OpenEXR files of escape counts read back as moravel-render writes them
// (formats/exr_writer.h), and nothing else: the parts of a poster on their
// way into the whole, the text pairs for --from, and the counts themselves
// for whoever wants them (readCounts). OpenEXR has no checksums of its own,
// so the layout is checked whole: every attribute of the header against
// what our writer sets, every entry of the table of offsets against where
// its block must lie, every block's row and length, its zlib stream's
// checksum (Adler-32) and exact length, and no byte after the last block.
//
// The layout is a single-part scanline file (version 2, no flags) whose
// header holds, in OpenEXR's order of names, the eight attributes every
// file has - the channels N (UINT) and Z2 (FLOAT), ZIP compression, a
// data window of whole rows within the display window, increasing y, the
// default aspect and screen window - and string attributes, the text
// pairs; then the offsets and the blocks of 16 rows, each compressed or,
// where deflate could not shrink it, stored as it is. A count is at most
// 2^31 - 1. Any other OpenEXR file (tiled, deep, multi-part, other
// channels, compressions or attributes) is not one moravel-render writes
// and is refused as such.

#include "files/input_file.h"
#include "formats/picture_reader.h"

#include <cstdint>
#include <memory>
#include <span>

namespace moravel {

// Whether a file's first bytes are OpenEXR's magic number.
bool startsLikeExr(std::span<const std::uint8_t> head);

// Reads the header and the text; the rows come later, a block at a time.
// Throws PictureReadError.
std::unique_ptr<PictureReader> openExrReader(InputFile file);

} // namespace moravel
