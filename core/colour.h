#pragma once

// The colouriser's arithmetic: a channel is the lowest 8 bits of trunc(g * factor).

#include "core/fp_fault.h"

#include <cstdint>

namespace moravel {

struct ChannelResult {
    std::uint8_t value = 0;
    FpFault fault = FpFault::None;
};

// g * factor is exact in extended precision; truncation toward zero to a
// 64-bit signed integer, then the lowest 8 bits of its two's complement.
// A product whose truncation does not fit, or a NaN, is an invalid operation.
ChannelResult colourChannel(std::uint8_t g, double factor);

struct ColourResult {
    std::uint8_t r = 0, g = 0, b = 0;
    FpFault fault = FpFault::None;
};

// R, then G, then B of one grey level; stops at the first fault.
ColourResult colourPixel(std::uint8_t grey, double red, double green, double blue);

// q = 100 / width in extended, stored as a 64-bit real.
struct PaintScale {
    double q = 0;
    FpFault fault = FpFault::None;
};
PaintScale paintScale(std::int32_t width);

} // namespace moravel
