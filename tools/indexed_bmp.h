#pragma once

// Palettised bitmap files, uncompressed or RLE8: the form the shipped glyphs,
// the grain texture and the title picture are stored in. Only the resource
// generator and the tests of our bitmap reader write them; the programs only
// read them (formats/bmp_codec.h).

#include "formats/bmp_codec.h"

#include <cstdint>
#include <vector>

namespace moravel {

// A palettised picture: one palette index per pixel, row 0 at the top, and a
// palette of 0xRRGGBB colours (at most 2^bitCount of them).
struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> palette;
};

// The BI_RLE8 stream of an 8-bit picture: encoded runs for repeats, absolute
// runs for mixed stretches, an end of line after each row but the last and
// an end of bitmap at the end. Rows go bottom-up as the file stores them.
std::vector<std::uint8_t> encodeRle8(int width, int height, const std::uint8_t *indices);

// A bitmap file of 1, 4 or 8 bits per pixel, uncompressed (kBiRgb) or, at
// 8 bits, RLE8-compressed (kBiRle8). The palette is written with exactly
// paletteEntries entries (missing ones black), and the colours-used field
// is 0 when that is the full 2^bitCount.
std::vector<std::uint8_t> encodeIndexedBmp(const IndexedPicture &picture, int bitCount,
                                           std::uint32_t compression, int paletteEntries);

} // namespace moravel
