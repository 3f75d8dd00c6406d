#pragma once

// TIFF files read back as moravel-render writes them, and nothing else: the
// parts of a poster on their way into the whole, and the text pairs of a
// picture for --from. The full-size image is checked completely as it
// streams past: each tile's place and byte count against the file, its zlib
// stream's checksum (Adler-32), its exact decoded length; so that a damaged
// file is refused, saying what is damaged, instead of joined into a wrong
// picture.
//
// The layout is a little-endian BigTIFF whose first directory is the
// picture: 8-bit grey (black is 0) or RGB, one plane, tiles of deflate with
// the horizontal predictor, top-down, and the tags moravel-render's writer
// sets; the directories after it (the reduced levels) are not read. Any
// other TIFF (classic, strips, other depths, palettes, alpha, other
// compressions or orientations, tags of other meaning) is not one
// moravel-render writes and is refused as such.

#include "files/input_file.h"
#include "formats/picture_reader.h"

#include <cstdint>
#include <memory>
#include <span>

namespace moravel {

// Whether a file's first bytes are a TIFF's, of any kind.
bool startsLikeTiff(std::span<const std::uint8_t> head);

// Reads the header and the text; the rows come later, a row of tiles at a
// time. Throws PictureReadError.
std::unique_ptr<PictureReader> openTiffReader(InputFile file);

} // namespace moravel
