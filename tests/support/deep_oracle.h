#pragma once

// The true picture of a deep view, pixel by pixel, for the deep arithmetic's
// accuracy tests: each pixel's point (the view's centre plus its delta,
// formed as README's rules say) iterated directly in MPFR, z -> z^d + c, at
// a precision of the caller's choosing, with the view's escape test. It
// shares no code with the deep arithmetic: only the description of a view.

#include <cstdint>
#include <string>

namespace moravel::test {

struct DeepOracleView {
    std::int32_t kind = 1;          // 0 julia, 1 mandelbrot2, 2 mandelbrot3
    std::string centreRe = "0";
    std::string centreIm = "0";
    std::string zoom = "1";
    double re_c = 0;
    double im_c = 0;
    std::int32_t iterations = 100;
    std::int32_t width = 1;
    std::int32_t height = 1;
    double escape = 2;
};

// The escape count of pixel (i, j), column i from the left and row j from
// the top, with the point and the orbit at `precision` bits.
std::int32_t deepOracleCount(const DeepOracleView &view, std::int32_t i, std::int32_t j, long precision);

} // namespace moravel::test
