#pragma once

// PNG and TIFF files read through libvips with sequential access, so that
// reading a picture of any height takes memory for a few rows only, with
// their text pairs from where README.md says each format keeps them. A BMP
// has no place for them and is not read here.

#include "formats/picture_reader.h"

#include <memory>
#include <string>

namespace moravel {

// Reads the header and the text; the pixels come later, one row at a time.
// Throws PictureReadError.
std::unique_ptr<PictureReader> openVipsPictureReader(const std::string &path);

} // namespace moravel
