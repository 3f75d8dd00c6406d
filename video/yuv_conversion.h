#pragma once

// Frames into the Y'CbCr 4:2:0 that H.264 players take, by a fixed integer
// rule rather than a library's, so that the encoder's input, and with a
// pinned encoder the file itself, is the same on every machine: BT.709 in
// the limited range (Y' 16-235, Cb and Cr 16-240),
//
//     Y' = 16 + (11966 R + 40255 G + 4064 B + 2^15) >> 16
//     Cb = 128 + (-6596 R - 22188 G + 28784 B + 2^17) >> 18   (R, G, B the sums of a 2 x 2 block)
//     Cr = 128 + (28784 R - 26145 G - 2639 B + 2^17) >> 18
//
// (BT.709's Kr = 0.2126, Kb = 0.0722 times 219/255 or 224/255 and 2^16,
// rounded, each row of Cb and Cr adding up to 0)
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
