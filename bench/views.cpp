#include "bench/views.h"

#include "engine/core/escape.h"

namespace moravel::bench {

const View kDefaultJulia{kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 380, 380};
const View kMandelbrotHD{kMandelbrot2, -2, 2, -2, 2, 0, 0, 1000, 1920, 1080};

Rows rowsOf(const View &v)
{
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    return {{v.kind, v.iterations, v.re_c, v.im_c, v.re_min, steps.dx, v.width},
            rowPositions(v.im_max, steps.dy, v.height).ys};
}

std::int64_t stepsOf(const View &v)
{
    const Rows rows = rowsOf(v);
    std::int64_t steps = 0;
    for (const double y : rows.ys) {
        double x = v.re_min;
        for (std::int32_t j = 0; j < v.width; ++j) {
            const std::int32_t n = escapeCount(v.kind, x, y, v.re_c, v.im_c, v.iterations).n;
            const bool startsOutside =
                v.kind == kJulia && static_cast<long double>(x) * x + static_cast<long double>(y) * y >= 2;
            if (!startsOutside)
                steps += n < v.iterations ? n + 1 : n;
            x = static_cast<double>(static_cast<long double>(x) + rows.params.dx);
        }
    }
    return steps;
}

} // namespace moravel::bench
