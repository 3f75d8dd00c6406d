#pragma once

// Tiled BigTIFF files with a pyramid of reduced levels, deflate-compressed,
// through libvips, the library made for images larger than memory.
//
// libvips pulls its rows and we push ours: the rows go to it as a binary
// PGM/PPM stream through a small bounded buffer, read by a libvips pipeline
// running on its own thread (sequential access, so nothing holds the whole
// picture). The reduced levels are built in the same pass; libvips keeps
// them in temporary files (in TMPDIR) until it joins them to the file at
// the end. The text pairs go into the ImageDescription tag.

#include "formats/picture_writer.h"

namespace moravel {

std::unique_ptr<RowWriter> makeTiffWriter(const PictureInfo &info, const OutputTarget &target, int threads);

// Once, before the first libvips call: starts the library and keeps its
// warnings off the terminal. Safe to call more than once.
void startLibvips();

} // namespace moravel
