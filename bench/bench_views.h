#pragma once

// The views the benchmarks render, and the number of iteration steps a
// picture of them takes, so that the speed can be given in steps per second.

#include "engine/escape.h"
#include "engine/render_core.h"

#include <cstdint>
#include <vector>

namespace moravel::bench {

struct BenchView {
    std::int32_t kind;
    double reMin, reMax, imMin, imMax;
    double reC, imC;
    std::int32_t iterations;
    std::int32_t width, height;
};

// The window's default picture.
inline constexpr BenchView kDefaultJulia{kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 380, 380};
// The whole Mandelbrot set on a full-HD picture.
inline constexpr BenchView kFullHdMandelbrot{kMandelbrot2, -2, 2, -2, 2, 0, 0, 1000, 1920, 1080};

struct Grid {
    RunSteps steps;
    RowSpec spec;
    std::vector<double> rows;   // y of every row, from the top
};

inline Grid gridOf(const BenchView &v)
{
    Grid g;
    g.steps = computeRunSteps(v.reMin, v.reMax, v.imMin, v.imMax, v.width, v.height);
    g.spec = RowSpec{v.kind, v.iterations, v.reC, v.imC, v.reMin, g.steps.dx, v.width};
    double y = v.imMax;
    for (std::int32_t i = 0; i < v.height; ++i) {
        g.rows.push_back(y);
        y = advanceRow(y, g.steps.dy).value;
    }
    return g;
}

// Steps actually performed over the picture: every step that kept the orbit
// inside, plus the one that took it out. A Julia point that starts outside
// takes none.
inline std::int64_t stepsOf(const BenchView &v)
{
    const Grid g = gridOf(v);
    std::int64_t total = 0;
    for (double y : g.rows) {
        double x = v.reMin;
        for (std::int32_t j = 0; j < v.width; ++j) {
            const std::int32_t n = escapeCount(v.kind, x, y, v.reC, v.imC, v.iterations).n;
            const long double r = x, i = y;
            const bool startsOutside = v.kind == kJulia && !((r * r) + (i * i) < 2);
            if (!startsOutside)
                total += n + (n < v.iterations ? 1 : 0);
            x = advanceColumn(x, g.steps.dx).value;
        }
    }
    return total;
}

} // namespace moravel::bench
