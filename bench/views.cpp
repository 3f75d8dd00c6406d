/*
 * Defines the benchmark views and turns a view into rows and into the number of iteration steps
 * its picture costs. rowsOf derives the row parameters and positions that renderers and step
 * counter share. stepsOf gives the divisor for speeds: it runs the chosen kernel over the picture
 * on the first request and answers later ones from a table under a mutex.
 */
#include "bench/views.h"

#include "core/escape.h"
#include "rows/row_kernels.h"

#include <map>
#include <mutex>
#include <tuple>

namespace moravel::bench {

const View kDefaultJulia{kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 380, 380};
const View kMandelbrotHD{kMandelbrot2, -2, 2, -2, 2, 0, 0, 1000, 1920, 1080};
const View kMandelbrot2Set{kMandelbrot2, -2, 0.6, -1.3, 1.3, 0, 0, 1000, 1920, 1080};
const View kMandelbrot3Set{kMandelbrot3, -1.3, 1.3, -1.3, 1.3, 0, 0, 1000, 1920, 1080};

// Another source file copies these entries while its own globals are being initialised. The order
// of dynamic initialisation between files is undefined, so they need to be constant expressions.
const NamedView kRepeatViews[8] = {
    {"mandel2_1000", {kMandelbrot2, -2, 0.6, -1.3, 1.3, 0, 0, 1000, 960, 540}},
    {"mandel2_10000", {kMandelbrot2, -2, 0.6, -1.3, 1.3, 0, 0, 10000, 960, 540}},
    {"mandel2_upper_bulbs", {kMandelbrot2, -0.16, -0.14, 1.03, 1.05, 0, 0, 5000, 480, 480}},
    {"mandel2_needle", {kMandelbrot2, -1.8, -1.7, -0.05, 0.05, 0, 0, 5000, 480, 480}},
    {"mandel2_boundary", {kMandelbrot2, -0.755, -0.745, 0.095, 0.105, 0, 0, 5000, 480, 480}},
    {"mandel3_set", {kMandelbrot3, -1.3, 1.3, -1.3, 1.3, 0, 0, 5000, 960, 540}},
    {"julia_default", {kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 5000, 960, 540}},
    {"julia_period3", {kJulia, -1.4, 1.4, -1.4, 1.4, -0.40930642126961891, 0.40297720937509762, 5000, 960, 540}},
};

Rows rowsOf(const View &v)
{
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    return {{v.kind, v.iterations, v.re_c, v.im_c, v.re_min, steps.dx, v.width},
            rowPositions(v.im_max, steps.dy, v.height).ys};
}

namespace {

// The steps of one view, from the escape counts of the chosen row kernel
// (the kernel test holds it to the plain loop's counts).
std::int64_t countSteps(const View &v)
{
    const Rows rows = rowsOf(v);
    std::vector<double> x(static_cast<std::size_t>(v.width)), zr(x.size()), zi(x.size());
    std::vector<std::int32_t> counts(x.size());
    std::int64_t steps = 0;
    for (const double y : rows.ys) {
        double column = v.re_min;
        for (double &c : x) {
            // Columns come from repeated addition, rounded to double at every step. Computing
            // re_min + j * dx instead could give slightly different points and so different
            // counts.
            c = column;
            column = static_cast<double>(static_cast<long double>(column) + rows.params.dx);
        }
        const KernelJob job{x.data(), v.width, y, v.re_c, v.im_c, v.iterations, counts.data(),
                                  zr.data(), zi.data(), nullptr, v.kind, kScreenThreshold};
        kernels::run(kernels::chosen(), job);
        for (std::size_t j = 0; j < x.size(); ++j) {
            const std::int32_t n = counts[j];
            // A Julia orbit starts at the point itself, so a corner at (1.4, 1.4), with 3.92 >= 2,
            // is out before any step.
            const bool startsOutside =
                v.kind == kJulia && static_cast<long double>(x[j]) * x[j] + static_cast<long double>(y) * y >= 2;
            // With a limit of 1000, a count of 12 adds 13 steps, the last being the one that
            // escaped; a count of 1000 adds 1000.
            if (!startsOutside)
                steps += n < v.iterations ? n + 1 : n;
        }
    }
    return steps;
}

} // namespace

std::int64_t stepsOf(const View &v)
{
    static std::mutex mutex;
    static std::map<std::tuple<std::int32_t, double, double, double, double, double, double, std::int32_t,
                               std::int32_t, std::int32_t>,
                    std::int64_t>
        known;
    const auto key = std::make_tuple(v.kind, v.re_min, v.re_max, v.im_min, v.im_max, v.re_c, v.im_c, v.iterations,
                                     v.width, v.height);
    // The lock is held while counting, so a second caller waits for the result instead of counting
    // the same view again.
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(key);
    if (it == known.end())
        it = known.emplace(key, countSteps(v)).first;
    return it->second;
}

} // namespace moravel::bench
