#pragma once

// A second, independent account of the renderer's arithmetic, for the tests:
// every operation done by MPFR, rounded as the x87 unit rounds it (64-bit
// significand, the extended exponent range, its subnormals, to nearest), and
// every store to a 64-bit real rounded a second time as a double (53 bits,
// the double's range and subnormals). It shares no code with the renderer:
// only the description of the algorithm (the order of the operations and
// the quantities that are stored) and its three faults:
//
//   division by zero   a finite number other than 0 divided by 0;
//   invalid operation  a NaN formed from operands that are not NaN (0/0,
//                      inf - inf, 0 * inf), a comparison with a NaN, the
//                      conversion to a 64-bit integer of a NaN or of a value
//                      outside that range (a NaN operand passes quietly);
//   overflow           a finite result too large for its format.
//
// The first fault in the order of the operations is the one reported.

#include "core/fp_fault.h"
#include "rows/render_driver.h"

#include <cstdint>
#include <vector>

namespace moravel::test::oracle {

struct Count {
    std::int32_t n = 0;
    FpFault fault = FpFault::None;
};

// One step of the orbit from the stored parts (zr, zi), both new parts
// stored; the square for kind 1, the cube for kinds 0 and 2.
struct Step {
    double zr = 0;
    double zi = 0;
    FpFault fault = FpFault::None;  // the first
    unsigned raised = 0;            // every fault raised, as bits 1 << FpFault
};

Step step(std::int32_t kind, double zr, double zi, double cr, double ci);

// The escape count of the point (x, y); kind 0, 1 or 2.
Count escapeCount(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations);

struct Grey {
    std::uint8_t g = 0;
    FpFault fault = FpFault::None;
};

Grey greyLevel(std::int32_t n, std::int32_t iterations);

// A whole picture as the run computes it: the step sizes, then row by row
// from the top every pixel and the advance of x after it, and the advance
// of y after every row.
struct Picture {
    std::vector<std::uint8_t> grey;  // width * height from the top; unreached pixels 0
    std::vector<std::int32_t> bars;  // the progress bar after every finished row
    std::int32_t pixels = 0;         // pixels written before the run ended
    FpFault fault = FpFault::None;
    bool drawn = false;              // false for a kind that is not 0, 1 or 2
};

Picture picture(const PictureParams &view);

} // namespace moravel::test::oracle
