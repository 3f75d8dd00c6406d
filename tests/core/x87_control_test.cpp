// The arithmetic mode scope: inside it the run's modes hold, whatever the
// thread had; after it the thread has its own again, and the flags that the
// work raised stay raised.

#include "core/escape.h"
#include "core/x87_control.h"
#include "tests/support/foreign_modes.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

class ModeScope : public ::testing::TestWithParam<test::ForeignModes> {};

TEST_P(ModeScope, SetsTheRunsModesAndGivesTheCallersBack)
{
    const test::ForeignModeScope foreign(GetParam());
    const std::uint16_t callerControl = test::controlWordBits();
    const std::uint32_t callerMxcsr = test::mxcsrControl();
    {
        const x87::ArithmeticModeScope modes;
        EXPECT_EQ(test::controlWordBits(), x87::kRunControlWord & x87::kControlMask);
        EXPECT_EQ(test::mxcsrControl(), x87::kRunMxcsr);
        {
            const x87::ArithmeticModeScope nested;
            EXPECT_EQ(test::controlWordBits(), x87::kRunControlWord & x87::kControlMask);
        }
        EXPECT_EQ(test::controlWordBits(), x87::kRunControlWord & x87::kControlMask);
    }
    EXPECT_EQ(test::controlWordBits(), callerControl);
    EXPECT_EQ(test::mxcsrControl(), callerMxcsr);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeScope, ::testing::ValuesIn(test::kForeignModes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ModeScope, KeepsTheSseFlagsRaisedInside)
{
    const test::ForeignModeScope foreign(test::kForeignModes[5]);  // flush-to-zero
    x87::setMxcsr(x87::mxcsr() & ~x87::kMxcsrFlags);
    {
        const x87::ArithmeticModeScope modes;
        volatile double tiny = 1e-300;
        volatile double product = tiny * tiny;  // underflows and is inexact
        static_cast<void>(product);
    }
    EXPECT_NE(x87::mxcsr() & 0x30, 0u) << "underflow and precision flags";
    EXPECT_EQ(test::mxcsrControl(), 0x9FC0u & ~x87::kMxcsrFlags);
}

// A point near the edge of the Mandelbrot set whose orbit is chaotic, so
// that its count depends on every rounding: 533 steps in the run's modes,
// 706 at 53-bit precision. In a 53-bit caller, inside a scope, it counts as
// in the run's own modes.
TEST(ModeScope, APointCountsTheSameInsideTheScope)
{
    const double x = 0x1.040582a19ep-4;
    const double y = 0x1.44005e184f527p-1;
    const EscapeResult expected = escapeCount(kMandelbrot2, x, y, 0, 0, 5000);
    ASSERT_EQ(expected.fault, FpFault::None);
    const test::ForeignModeScope foreign(test::kForeignModes[0]);
    EXPECT_NE(escapeCount(kMandelbrot2, x, y, 0, 0, 5000).n, expected.n) << "53 bits count differently";
    const x87::ArithmeticModeScope modes;
    EXPECT_EQ(escapeCount(kMandelbrot2, x, y, 0, 0, 5000).n, expected.n);
}

} // namespace
} // namespace moravel
