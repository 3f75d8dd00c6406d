#pragma once

// Frames into the Y'CbCr 4:2:0 that H.264 players take, by a fixed integer
// rule rather than a library's, so that the encoder's input, and with a
// pinned encoder the file itself, is the same on every machine: BT.709 in
// the limited range (Y' 16-235, Cb and Cr 16-240),
//
//     Y' = 16 + (47 R + 157 G + 16 B + 128) >> 8
//     Cb = 128 + (-26 R - 86 G + 112 B + 512) >> 10   (R, G, B the sums of a 2 x 2 block)
//     Cr = 128 + (112 R - 102 G - 10 B + 512) >> 10
//
// with a block at the right or bottom edge of an odd size repeating its
// last column or row. A grey level g is R = G = B = g.

#include "formats/picture_writer.h"

#include <cstdint>

namespace moravel::video {

struct YuvPlanes {
    std::uint8_t *y;
    int yStride;
    std::uint8_t *cb;
    int cbStride;
    std::uint8_t *cr;
    int crStride;
};

// pixels: width * height, rows from the top, grey or RGB.
void toYuv420(const std::uint8_t *pixels, PixelLayout layout, std::int32_t width, std::int32_t height,
              const YuvPlanes &planes);

} // namespace moravel::video
