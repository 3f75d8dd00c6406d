#pragma once

// Points on the boundaries of the three sets, to any precision, for deep
// views of the tests: around such a point the picture shows structure at
// every depth (the sets are self-similar there), so the counts of a deep
// view vary from pixel to pixel at any zoom.
//
//   mandelbrot2: c = i, where 0 -> i -> -1 + i -> -i -> -1 + i -> ... ends
//                on a repelling cycle (exact: "0", "1");
//   mandelbrot3: c with c^2 = w - 1, w = exp(2 pi i / 3): 0 -> c -> w c,
//                a repelling fixed point of z^3 + c;
//   julia:       the repelling fixed point z = z^3 + c nearest 1, for the
//                tests' c, which lies on the Julia set.

#include <cstdint>
#include <string>

namespace moravel::test {

inline constexpr double kLocationJuliaRe = -0.4;
inline constexpr double kLocationJuliaIm = 0.6;

struct BoundaryPoint {
    std::string re;
    std::string im;
};

// The point of the kind (0 julia, 1 mandelbrot2, 2 mandelbrot3), in decimal
// with at least `bits` bits of precision.
BoundaryPoint boundaryPoint(std::int32_t kind, long bits);

} // namespace moravel::test
