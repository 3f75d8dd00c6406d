#pragma once

// The writer of a Deep Zoom pyramid (formats/deep_zoom_descriptor.h) through
// libvips, its tiles made from the rows as they come. The same picture
// gives the same files, byte for byte.

#include "formats/deep_zoom_descriptor.h"
#include "formats/picture_writer.h"

#include <memory>
#include <string>

namespace moravel {

// Writes the pyramid of `info` into FOLDER (which must exist, NAME_files
// not) as NAME.dzi and NAME_files/. The text pairs are not stored: the
// pyramid has no place for them (the poster's page keeps them). Destroying
// the writer before finish() leaves an incomplete pyramid for the caller to
// remove. threads: the rows' threads, which the save makes room for.
std::unique_ptr<RowWriter> makeDeepZoomWriter(const PictureInfo &info, TileFormat tiles, const std::string &folder,
                                              const std::string &name, int threads);

} // namespace moravel
