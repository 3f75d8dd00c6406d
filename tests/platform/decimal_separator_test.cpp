// The separator comes from Qt's system locale, which on Linux follows the
// environment: ctest runs this with LC_ALL set to a German locale.
#include "platform/decimal_separator.h"

#include <gtest/gtest.h>

#include <QLocale>

using moravel::DecimalSeparator;
using moravel::systemDecimalSeparator;

namespace {

TEST(DecimalSeparator, GermanSystemWritesAComma)
{
    if (QLocale::system().language() != QLocale::German)
        GTEST_SKIP() << "run with LC_ALL=de_DE.UTF-8 in the environment";

    EXPECT_EQ(systemDecimalSeparator(), ",");
    DecimalSeparator::refreshFromSystem();
    EXPECT_EQ(DecimalSeparator::current(), ",");
    // The program's own output still carries a point.
    EXPECT_EQ(moravel::FloatToPointStr(-1.5e-7), "-1.5E-7");
}

TEST(DecimalSeparator, TestsCanSetIt)
{
    DecimalSeparator::setForTesting("\xd9\xab");
    EXPECT_EQ(DecimalSeparator::current(), "\xd9\xab");
    EXPECT_EQ(moravel::FloatToPointStr(0.5), "0\xd9\xab" "5");
    DecimalSeparator::setForTesting(",");
    EXPECT_EQ(moravel::FloatToPointStr(0.5), "0.5");
}

} // namespace
