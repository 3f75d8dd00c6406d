#pragma once

// PNG files read back as moravel-render writes them, and nothing else: the
// parts of a poster on their way into the whole, and the text pairs of a
// picture for --from. Every byte is checked as it streams past - every
// chunk's CRC, the zlib stream's own checksum (Adler-32) and its exact
// length, each row's filter - so that a damaged file is refused, saying what
// is damaged, instead of joined into a wrong picture.
//
// The layout is IHDR (8-bit grey or RGB, not interlaced), tEXt chunks, the
// IDAT chunks of one zlib stream, IEND, and nothing after it. A PNG of any
// other kind (another depth, a palette, alpha, interlacing, other chunks) is
// not one moravel-render writes and is refused as such.

#include "files/input_file.h"
#include "formats/picture_reader.h"

#include <cstdint>
#include <memory>
#include <span>

namespace moravel {

// Whether a file's first bytes are PNG's signature.
bool startsLikePng(std::span<const std::uint8_t> head);

// Reads the header and the text; the rows come later, one at a time, and
// the last one only once the rest of the file has been checked too. Throws
// PictureReadError.
std::unique_ptr<PictureReader> openPngReader(InputFile file);

} // namespace moravel
