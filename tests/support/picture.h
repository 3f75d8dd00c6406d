#pragma once

// The tests' reference picture: the plain one-point loop written out as the
// algorithm states it (the step sizes, then every row and the advance of y
// after it), independent of the render driver and the row pool it checks.

#include "core/render_core.h"
#include "rows/render_driver.h"

#include <cstdint>
#include <vector>

namespace moravel::test {

using View = PictureParams;

struct Picture {
    std::vector<std::uint8_t> grey;   // width * height, rows from the top; unreached pixels 0
    std::int32_t pixels = 0;          // pixels written before the run stopped
    std::int32_t rows = 0;            // rows begun, the one that faulted included
    FpFault fault = FpFault::None;
};

Picture renderPicture(const View &view);

// The plain loop's escape count and squared modulus |z|^2 of the final z
// (rounded once to a float) of every pixel as far as the picture's first
// fault, one point at a time: x += dx and y -= dy in extended, stored as
// 64-bit reals. An advance of x that leaves the range of the reals ends
// the picture after its pixel.
struct PlainCounts {
    std::vector<std::int32_t> counts;
    std::vector<float> moduli;
};
PlainCounts plainCounts(const View &view);

// FNV-1a over the bytes: a fingerprint of a picture.
std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes);

} // namespace moravel::test
