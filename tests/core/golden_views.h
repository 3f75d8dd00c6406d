#pragma once

// The pictures whose fingerprints the golden tests hold, shared with the
// test that checks those fingerprints against the MPFR account.

#include "tests/support/picture.h"

namespace moravel::test::golden {

inline const View kDefaultJulia{};  // the window's defaults on a 380 x 380 picture
constexpr std::uint64_t kDefaultJuliaPrint = 0x26110005500d67afull;

// -2 ... 2 in steps of 1/64: the hand-checked points lie on the grid.
inline const View kMandelbrot2OnExactGrid{kMandelbrot2, -2, 2, -2, 2, 0, 0, 100, 256, 256};
constexpr std::uint64_t kMandelbrot2OnExactGridPrint = 0x101293a150359722ull;

inline const View kMandelbrot2Deep{kMandelbrot2, -2.1, 0.9, -1.2, 1.3, 0, 0, 300, 300, 250};
constexpr std::uint64_t kMandelbrot2DeepPrint = 0xe7acc40f8ba860bull;

inline const View kMandelbrot3Whole{kMandelbrot3, -1.3, 1.3, -1.25, 1.25, 0, 0, 150, 260, 250};
constexpr std::uint64_t kMandelbrot3WholePrint = 0xe21406a78c6c6662ull;

} // namespace moravel::test::golden
