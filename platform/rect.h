#pragma once

// A rectangle of 32-bit signed pixel coordinates, corners as given: Left and
// Top, Right and Bottom, which nothing reorders.

#include <cstdint>

namespace moravel {

struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

} // namespace moravel
