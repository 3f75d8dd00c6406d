#pragma once

// The row loop of the escape-time renderer without any window around it: the
// step sizes of a run, one row of grey levels, the advance to the next row and
// the progress bar position. Plain C++ and no shared state, so rows can be
// computed anywhere, on any thread.

#include "core/escape.h"

#include <cstdint>

namespace moravel {

// dx, dy and the progress scale q = 100 / height, computed in that order.
// On a fault the fields after the failing one are left at 0.
struct RunSteps {
    double dx = 0;
    double dy = 0;
    double q = 0;
    FpFault fault = FpFault::None;
};

RunSteps computeRunSteps(double re_min, double re_max, double im_min, double im_max,
                         std::int32_t width, std::int32_t height);

// What a row needs besides its imaginary part.
struct RowParams {
    std::int32_t kind = kJulia;      // must be a known kind
    std::int32_t iterations = 0;
    double re_c = 0;
    double im_c = 0;
    double re_min = 0;               // x of column 0
    double dx = 0;                   // added after every pixel
    std::int32_t width = 0;
};

struct RowOutcome {
    std::int32_t written = 0;        // leading pixels of out[] that hold their grey level
    FpFault fault = FpFault::None;   // the event that stopped the row, if any
};

// Grey levels of the row at imaginary part y, left to right, into out[0, width).
// For every column: the escape count and grey level of (x, y), then x += dx.
// A fault in a pixel leaves it unwritten; a fault in the advance of x after a
// pixel comes after that pixel is written.
RowOutcome renderRow(const RowParams &params, double y, std::uint8_t *out);

struct StoredValue {
    double value = 0;
    FpFault fault = FpFault::None;
};

// y - dy in extended, stored as a 64-bit real: the move to the next row.
StoredValue advanceRow(double y, double dy);

// trunc(index * q): the progress bar after row (or column) index.
std::int32_t barPosition(std::int32_t index, double q);

} // namespace moravel
