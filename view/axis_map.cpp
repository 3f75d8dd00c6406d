#include "view/axis_map.h"

#include "engine/core/x87_control.h"

// The map is worked out in the x87 extended format and then kept as doubles,
// in the run's arithmetic modes whatever the caller's.

namespace moravel {

namespace {

double extendedScale(long double P1, long double P2, long double V1, long double V2)
{
    return static_cast<double>((V1 - V2) / (P1 - P2));
}

double extendedOffset(long double P1, long double P2, long double V1, long double V2)
{
    return static_cast<double>((V2 * P1 - V1 * P2) / (P1 - P2));
}

} // namespace

TAxisMap::TAxisMap(double P1, double P2, double V1, double V2)
{
    const x87::ArithmeticModeScope modes;
    // settled() keeps the arithmetic between the mode changes.
    P1 = x87::settled(P1);
    P2 = x87::settled(P2);
    V1 = x87::settled(V1);
    V2 = x87::settled(V2);
    scale = x87::settled(extendedScale(P1, P2, V1, V2));
    offset = x87::settled(extendedOffset(P1, P2, V1, V2));
}

double TAxisMap::PixelToValue(double p) const
{
    const x87::ArithmeticModeScope modes;
    p = x87::settled(p);
    return x87::settled(static_cast<double>(static_cast<long double>(scale) * p + offset));
}

} // namespace moravel
