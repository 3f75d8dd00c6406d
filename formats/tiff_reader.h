#pragma once

// TIFF files read back as moravel-render writes them, and nothing else: the
// parts of a poster on their way into the whole, and the text pairs of a
// picture for --from. The file is checked whole, so that a damaged one is
// refused, saying what is damaged, instead of joined into a wrong picture:
// when it is opened, every directory's tags (those of the full-size image
// and of each reduced level the writer makes, at the sizes it makes them),
// every tile's place and byte count, and every byte of the file belonging
// to exactly one of its parts - the header, a directory, a tag's values, a
// tile, or the one zero byte that aligns a part - with nothing after the
// last; as the rows stream past, each tile's zlib stream, its checksum
// (Adler-32) and its exact decoded length; with the last row, every tile of
// the reduced levels the same way. What is left unchecked cannot change a
// pixel: the values of the tags that only describe the file (resolution,
// names, dates), and bits of a stream that decode to the same bytes.
//
// The layout is a little-endian BigTIFF whose first directory is the
// picture: 8-bit grey (black is 0) or RGB, one plane, tiles of deflate with
// the horizontal predictor, top-down, and the tags moravel-render's writer
// sets; the directories after it are the reduced levels, each half the one
// above. Any other TIFF (classic, strips, other depths, palettes, alpha,
// other compressions or orientations, tags of other meaning) is not one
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
