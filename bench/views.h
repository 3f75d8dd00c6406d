#pragma once

// The pictures the benchmarks render, and the number of iteration steps
// each one takes, so that speeds can be given in steps per second.

#include "core/render_core.h"
#include "rows/render_driver.h"

#include <cstdint>
#include <vector>

namespace moravel::bench {

using View = PictureParams;

// The window's default Julia picture (the cube), and Mandelbrot^2 at full HD.
extern const View kDefaultJulia;
extern const View kMandelbrotHD;
// The whole of the Mandelbrot^2 set, -2 .. 0.6 x -1.3 .. 1.3, and of the
// Mandelbrot^3 set, -1.3 .. 1.3 x -1.3 .. 1.3: 1920 x 1080, 1000 iterations.
extern const View kMandelbrot2Set;
extern const View kMandelbrot3Set;

// The views where orbits repeat their stored state, and two where they
// hardly do (the boundary and the default Julia picture): Mandelbrot^2 at
// 960 x 540 over the whole set at 1000 and 10000 steps and at 480 x 480 on
// details at 5000, Mandelbrot^3 over its set and the cubic Julia sets at 5000.
struct NamedView {
    const char *name;
    View view;
};
extern const NamedView kRepeatViews[8];

struct Rows {
    RowParams params;
    std::vector<double> ys;  // the imaginary part of every row, from the top
};

// The row parameters and row positions of a view, as a run computes them.
Rows rowsOf(const View &view);

// Steps performed over the whole picture: n per point, plus the step that
// took it out of the disc when there was one. Counted once per view.
std::int64_t stepsOf(const View &view);

} // namespace moravel::bench
