#include "core/render_core.h"

#include "core/trunc_int64.h"
#include "core/x87_status.h"

namespace moravel {
namespace {

// (a - b) / d in extended, stored as a 64-bit real: a step size of the run.
StoredValue stepSize(double a, double b, std::int32_t d)
{
    x87::clearFlags(a, b, d);
    double v = static_cast<double>((static_cast<long double>(a) - b) / d);
    // An invalid difference gives a NaN, and a NaN neither divides by zero nor
    // overflows; an infinite quotient does not overflow either: one kind at most.
    return {v, x87::faultOf(x87::faultFlags(v))};
}

// a + b in extended, stored as a 64-bit real.
StoredValue storedSum(double a, double b)
{
    x87::clearFlags(a, b);
    double v = static_cast<double>(static_cast<long double>(a) + b);
    return {v, x87::faultOf(x87::faultFlags(v))};
}

} // namespace

RunSteps computeRunSteps(double re_min, double re_max, double im_min, double im_max, std::int32_t width,
                         std::int32_t height)
{
    RunSteps steps;
    const StoredValue dx = stepSize(re_max, re_min, width);
    if (dx.fault != FpFault::None) {
        steps.fault = dx.fault;
        return steps;
    }
    steps.dx = dx.value;
    const StoredValue dy = stepSize(im_max, im_min, height);
    if (dy.fault != FpFault::None) {
        steps.fault = dy.fault;
        return steps;
    }
    steps.dy = dy.value;
    // height is not 0 here, or dy would have failed.
    steps.q = static_cast<double>(100.0L / height);
    return steps;
}

RowOutcome renderRow(const RowParams &params, double y, std::uint8_t *out)
{
    double x = params.re_min;
    for (std::int32_t j = 0; j < params.width; ++j) {
        const EscapeResult e = escapeCount(params.kind, x, y, params.re_c, params.im_c, params.iterations);
        if (e.fault != FpFault::None)
            return {j, e.fault};
        const GreyResult g = greyLevel(e.n, params.iterations);
        if (g.fault != FpFault::None)
            return {j, g.fault};
        out[j] = g.g;
        const StoredValue next = storedSum(x, params.dx);
        if (next.fault != FpFault::None)
            return {j + 1, next.fault};
        x = next.value;
    }
    return {params.width < 0 ? 0 : params.width, FpFault::None};
}

StoredValue advanceRow(double y, double dy)
{
    x87::clearFlags(y, dy);
    double v = static_cast<double>(static_cast<long double>(y) - dy);
    return {v, x87::faultOf(x87::faultFlags(v))};
}

std::int32_t barPosition(std::int32_t index, double q)
{
    // q is 100 / height, so index * q lies in [0, 100) for the rows of a run.
    const std::optional<std::int64_t> p = truncToInt64(static_cast<long double>(index) * q);
    return p ? static_cast<std::int32_t>(*p) : 0;
}

} // namespace moravel
