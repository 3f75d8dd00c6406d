#pragma once

// Small pictures drawn as character maps: one character per pixel, each
// character standing for a palette index.

#include "tools/indexed_bmp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

using CharMap = std::vector<std::string>;

// The standard 16-colour VGA palette, 0xRRGGBB, in its usual order.
extern const std::vector<std::uint32_t> kVgaPalette;

// Letters for the VGA colours: k black, R maroon, G green, o olive, N navy,
// P purple, T teal, s silver, g grey, r red, l lime, y yellow, b blue,
// m magenta, c cyan, w white; '.' is the glyph background, olive.
extern const std::map<char, int> kVgaLetters;

// The picture of a map; every row must have the same length and every
// character a meaning in the legend (the generator stops otherwise).
moravel::IndexedPicture fromCharMap(const CharMap &rows, const std::map<char, int> &legend,
                                    const std::vector<std::uint32_t> &palette);

} // namespace tools
