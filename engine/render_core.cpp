/*
 * Does the checked arithmetic of a render: the steps of a run, one row of grey levels, and the
 * moves to the next column, the next row and the progress position. The calls that compute steps,
 * rows and moves return a fault beside their result, so a caller knows how far the work came
 * before it.
 */
#include "render_core.h"

#include "extended_arith.h"

#include <algorithm>

namespace moravel {

RunSteps computeRunSteps(double re_min, double re_max, double im_min, double im_max, std::int32_t width,
                         std::int32_t height)
{
    RunSteps steps;
    CheckedArith a;
    const double dx = a.store((a.lift(re_max) - re_min) / a.lift(width));
    // Tested after each division, so the first fault is the one reported and the later steps keep
    // their defaults.
    if (a.failed()) {
        steps.fault = a.fault();
        return steps;
    }
    steps.dx = dx;
    const double dy = a.store((a.lift(im_max) - im_min) / a.lift(height));
    if (a.failed()) {
        steps.fault = a.fault();
        return steps;
    }
    steps.dy = dy;
    const double q = a.store(a.lift(100) / a.lift(height));
    if (a.failed()) {
        steps.fault = a.fault();
        return steps;
    }
    steps.q = q;
    return steps;
}

RowOutcome renderRow(const RowSpec &spec, double y, std::uint8_t *out)
{
    double x = spec.re_min;
    for (std::int32_t j = 0; j < spec.width; ++j) {
        const EscapeResult e = escapeCount(spec.kind, x, y, spec.re_c, spec.im_c, spec.iterations);
        if (e.fault != FpFault::None)
            return {j, e.fault};
        const GreyResult g = greyLevel(e.n, spec.iterations);
        if (g.fault != FpFault::None)
            return {j, g.fault};
        out[j] = g.g;
        // The last column advances too, so a row can have all its pixels written, j + 1 equal to
        // width, and still report a fault.
        const StoredValue next = advanceColumn(x, spec.dx);
        if (next.fault != FpFault::None)
            return {j + 1, next.fault};
        x = next.value;
    }
    return {std::max(spec.width, 0), FpFault::None};
}

StoredValue advanceRow(double y, double dy)
{
    CheckedArith a;
    const double next = a.store(a.lift(y) - dy);
    return {next, a.fault()};
}

StoredValue advanceColumn(double x, double dx)
{
    CheckedArith a;
    const double next = a.store(a.lift(x) + dx);
    return {next, a.fault()};
}

std::int32_t barPosition(std::int32_t index, double q)
{
    CheckedArith a;
    // Row 299 of 300 has q = 0.3333, giving 99.67 and position 99.
    return static_cast<std::int32_t>(a.trunc(a.lift(index) * a.lift(q)));
}

} // namespace moravel
