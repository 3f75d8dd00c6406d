#include "escape.h"

#include "orbit.h"

#include <cmath>

namespace moravel {

EscapeResult escapeCount(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
{
    PlainArith plain;
    const OrbitEnd end = runOrbit(plain, kind, x, y, cr, ci, iterations);
    if (std::isfinite(end.zr) && std::isfinite(end.zi))
        return {end.n, FpFault::None};

    // Every arithmetic event leaves an infinity or a NaN in a stored part,
    // and such a part ends the loop at the very test that follows it. So an
    // orbit that ends on finite parts met none, and one that does not is
    // replayed with every operation checked, to find the first event if any
    // (an infinite constant, say, escapes without one).
    CheckedArith checked;
    const OrbitEnd replay = runOrbit(checked, kind, x, y, cr, ci, iterations);
    return {replay.n, checked.fault()};
}

GreyResult greyLevel(std::int32_t n, std::int32_t iterations)
{
    CheckedArith a;
    const auto level = (a.lift(1) - (a.lift(n) / a.lift(iterations))) * a.lift(255);
    const std::int64_t g = a.trunc(level);
    if (a.failed())
        return {0, a.fault()};
    return {static_cast<std::uint8_t>(g), FpFault::None};
}

} // namespace moravel
