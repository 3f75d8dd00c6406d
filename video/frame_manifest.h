#pragma once

// The manifest of a zoom video: the SHA-256 of every frame's pixels (its
// rows from the top, one byte a pixel for grey frames, red, green and blue
// for painted ones, nothing between rows), so that any two runs, any two
// encodings and any decoder's output can be compared frame by frame.
//
//   # moravel-render zoom: the SHA-256 of each frame's pixels
//   moravel.zoom-video=1                 the description's pairs (video/zoom_description.h)
//   ...
//   frame 0 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   frame 1 ...

#include "formats/picture_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace moravel::video {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256Of(const std::uint8_t *bytes, std::size_t size);
std::string hexText(const Sha256 &digest);

std::string manifestText(const std::vector<TextEntry> &description, const std::vector<Sha256> &frames);

} // namespace moravel::video
