#pragma once

// A deep view: a picture described as the deep-zoom community shares
// locations, by its centre and its zoom as exact decimals (the picture's
// height spans 4 / zoom), drawn in the deep arithmetic at any depth.

#include "core/escape.h"
#include "deep/decimal_number.h"
#include "rows/render_driver.h"

#include <array>
#include <cstdint>
#include <optional>

namespace moravel::deep {

// Where a deep view looks, and how it is drawn there.
struct DeepLocation {
    std::array<DecimalNumber, 2> centre{};        // re, im
    DecimalNumber zoom{false, "1", 1};            // 1: the square from -2 to 2 about the centre
    // The point whose orbit the pixels follow, when it is not the centre
    // (the tile server shares one orbit among many tiles).
    std::optional<std::array<DecimalNumber, 2>> reference;
    double escape = 2;                            // a pixel escapes once |z|^2 >= escape
    bool bilinear = true;                         // bilinear steps on (off: one step at a time)

    bool operator==(const DeepLocation &) const = default;
};

struct DeepView {
    std::int32_t kind = kJulia;
    DeepLocation location;
    double re_c = 0.104945;                       // the Julia set's c
    double im_c = 0.788569;
    std::int32_t iterations = 100;
    std::int32_t width = 380;
    std::int32_t height = 380;
};

// The deep view of a picture's kind, c, iterations and size at a location.
inline DeepView deepView(const PictureParams &picture, const DeepLocation &location)
{
    return {picture.kind, location, picture.re_c, picture.im_c, picture.iterations, picture.width, picture.height};
}

} // namespace moravel::deep
