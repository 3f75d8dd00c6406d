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

// FNV-1a over the bytes: a fingerprint of a picture.
std::uint64_t fingerprint(const std::vector<std::uint8_t> &bytes);

} // namespace moravel::test
