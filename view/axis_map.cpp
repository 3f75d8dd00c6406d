#include "view/axis_map.h"

#include "core/x87_control.h"
#include "core/x87_status.h"

#include <cassert>

// The map is worked out in the x87 extended format and then kept as doubles,
// in the run's arithmetic modes whatever the caller's.

namespace moravel {

namespace {

// Each step clears the unit's flags, computes in extended and stores the
// result as a double, then reads what the step raised. One step raises one
// kind of fault at most: an invalid operation gives a NaN, which divides and
// stores quietly; a division by zero gives an infinity, which stores without
// overflow; and products and sums of doubles never overflow the extended
// format, so only the store can.
MappedValue checked(double value)
{
    const unsigned flags = x87::faultFlags(value);
    assert(x87::isSingleFault(flags));
    return {value, x87::faultOf(flags)};
}

// (V1 - V2) / (P1 - P2)
MappedValue extendedScale(double P1, double P2, double V1, double V2)
{
    x87::clearFlags(P1, P2, V1, V2);
    return checked(static_cast<double>((static_cast<long double>(V1) - V2) / (static_cast<long double>(P1) - P2)));
}

// (V2 * P1 - V1 * P2) / (P1 - P2)
MappedValue extendedOffset(double P1, double P2, double V1, double V2)
{
    x87::clearFlags(P1, P2, V1, V2);
    const long double numerator = static_cast<long double>(V2) * P1 - static_cast<long double>(V1) * P2;
    return checked(static_cast<double>(numerator / (static_cast<long double>(P1) - P2)));
}

} // namespace

TAxisMap::TAxisMap(double P1, double P2, double V1, double V2)
{
    const x87::ArithmeticModeScope modes;
    const MappedValue s = extendedScale(P1, P2, V1, V2);
    if (s.fault != FpFault::None) {
        fault = s.fault;
        return;
    }
    scale = s.value;
    const MappedValue o = extendedOffset(P1, P2, V1, V2);
    if (o.fault != FpFault::None) {
        fault = o.fault;
        return;
    }
    offset = o.value;
}

MappedValue TAxisMap::PixelToValue(double p) const
{
    const x87::ArithmeticModeScope modes;
    if (fault != FpFault::None)
        return {0, fault};
    double s = scale;
    double o = offset;
    x87::clearFlags(s, o, p);
    return checked(static_cast<double>(static_cast<long double>(s) * p + o));
}

} // namespace moravel
