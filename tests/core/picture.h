#pragma once

// A whole grey picture rendered the plain way, row by row, as the window's
// job does it: the step sizes, then every row and the advance of y after it.

#include "engine/render_core.h"

#include <cstdint>
#include <vector>

namespace moravel::test {

struct View {
    std::int32_t kind = kJulia;
    double re_min = -1.4, re_max = 1.4, im_min = -1.4, im_max = 1.4;
    double re_c = 0.104945, im_c = 0.788569;
    std::int32_t iterations = 100;
    std::int32_t width = 380, height = 380;
};

struct Picture {
    std::vector<std::uint8_t> grey;   // width * height, rows from the top; unreached pixels 0
    std::int32_t pixels = 0;          // pixels written before the run stopped
    FpFault fault = FpFault::None;
};

Picture renderPicture(const View &view);

// FNV-1a over the bytes: a fingerprint of a picture.
std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes);

} // namespace moravel::test
