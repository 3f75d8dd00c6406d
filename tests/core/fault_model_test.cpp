// The core detects arithmetic events by examining results rather than by
// reading the floating-point unit's flags. This checks that model against the
// hardware: the flags raised while a function runs (with every exception
// masked) must agree with the fault the function reports.

#include "engine/colour.h"
#include "engine/escape.h"
#include "engine/render_core.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <limits>
#include <vector>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::vector<double> &edgeValues()
{
    static const std::vector<double> values = {0,     -0.0,   1,     -1,       0.5,     1.4,      -2,
                                               3,     1e-310, 1e308, -1e308, DBL_MAX, -DBL_MAX, kInf,
                                               -kInf, kNaN};
    return values;
}

int flagOf(FpFault fault)
{
    switch (fault) {
    case FpFault::ZeroDivide: return FE_DIVBYZERO;
    case FpFault::InvalidOp: return FE_INVALID;
    case FpFault::Overflow: return FE_OVERFLOW;
    case FpFault::None: break;
    }
    return 0;
}

template <class F> int raisedFlags(F &&f)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    f();
    const int flags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
    return flags;
}

// For arithmetic that involves no comparison: no fault exactly when the
// hardware saw no event, and a fault only of a kind it saw.
void expectAgreement(FpFault fault, int flags, const char *what, double a, double b)
{
    if (fault == FpFault::None) {
        EXPECT_EQ(flags, 0) << what << " " << a << " " << b;
    } else {
        EXPECT_NE(flags & flagOf(fault), 0) << what << " " << a << " " << b;
    }
}

TEST(FaultModel, RunStepsAgreeWithTheHardware)
{
    for (double lo : edgeValues())
        for (double hi : edgeValues())
            for (std::int32_t size : {0, 1, 3}) {
                RunSteps s;
                int flags = raisedFlags([&] { s = computeRunSteps(lo, hi, -1, 1, size, 2); });
                expectAgreement(s.fault, flags, "re", lo, hi);
                flags = raisedFlags([&] { s = computeRunSteps(-1, 1, lo, hi, 2, size); });
                expectAgreement(s.fault, flags, "im", lo, hi);
            }
}

TEST(FaultModel, AdvancesAgreeWithTheHardware)
{
    for (double a : edgeValues())
        for (double b : edgeValues()) {
            StoredValue v;
            int flags = raisedFlags([&] { v = advanceRow(a, b); });
            expectAgreement(v.fault, flags, "row", a, b);
            EXPECT_EQ(flags & ~flagOf(v.fault), 0) << "one operation, at most one event";
            flags = raisedFlags([&] { v = advanceColumn(a, b); });
            expectAgreement(v.fault, flags, "column", a, b);
            EXPECT_EQ(flags & ~flagOf(v.fault), 0);
        }
}

TEST(FaultModel, EscapeCountsAgreeWithTheHardware)
{
    // The escape test's comparison is a quiet one in the hardware, so a NaN
    // there is an invalid operation that the flags do not show; any event the
    // flags do show must be reported.
    const double constants[] = {0, 0.5, -1e308, DBL_MAX, kInf, -kInf, kNaN};
    for (std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3})
        for (double x : edgeValues())
            for (double y : edgeValues())
                for (double c : constants)
                    for (std::int32_t n : {-1, 0, 7}) {
                        EscapeResult r;
                        const int flags = raisedFlags([&] { r = escapeCount(kind, x, y, c, 0.25, n); });
                        if (flags != 0) {
                            EXPECT_NE(r.fault, FpFault::None) << kind << " " << x << " " << y << " " << c;
                        }
                        if (r.fault == FpFault::Overflow || r.fault == FpFault::ZeroDivide) {
                            EXPECT_NE(flags & flagOf(r.fault), 0);
                        }
                    }
}

TEST(FaultModel, ColourChannelsRaiseNothingWhenTheyFit)
{
    for (double f : edgeValues())
        for (int g : {0, 1, 93, 255}) {
            ChannelResult r;
            const int flags = raisedFlags([&] { r = colourChannel(static_cast<std::uint8_t>(g), f); });
            if (r.fault == FpFault::None) {
                EXPECT_EQ(flags, 0) << g << " x " << f;
            }
        }
}

} // namespace
} // namespace moravel
