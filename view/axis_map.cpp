#include "view/axis_map.h"

#include <cfloat>

// The map is worked out in the x87 extended format and then kept as doubles.
static_assert(LDBL_MANT_DIG == 64, "long double must be the 80-bit extended format");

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
    : scale(extendedScale(P1, P2, V1, V2))
    , offset(extendedOffset(P1, P2, V1, V2))
{
}

double TAxisMap::PixelToValue(double p) const
{
    return static_cast<double>(static_cast<long double>(scale) * p + offset);
}

} // namespace moravel
