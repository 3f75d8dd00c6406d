#pragma once

// The pictures the benchmarks render, and the number of iteration steps
// each one takes, so that speeds can be given in steps per second.

#include "engine/render_core.h"

#include <cstdint>
#include <vector>

namespace moravel::bench {

struct View {
    const char *name;
    std::int32_t kind;
    double re_min, re_max, im_min, im_max;
    double re_c, im_c;
    std::int32_t iterations;
    std::int32_t width, height;
};

// The window's default Julia picture, and Mandelbrot^2 at full HD.
extern const View kDefaultJulia;
extern const View kMandelbrotHD;

struct Rows {
    RowParams params;
    std::vector<double> ys;  // the imaginary part of every row, from the top
};

// The row parameters and row positions of a view, as a run computes them.
Rows rowsOf(const View &view);

// Steps performed over the whole picture: n per point, plus the step that
// took it out of the disc when there was one.
std::int64_t stepsOf(const View &view);

} // namespace moravel::bench
