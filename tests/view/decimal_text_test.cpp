#include "view/decimal_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

using moravel::CommaToPoint;
using moravel::FloatToPointStr;
using moravel::FloatToStr;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(CommaToPoint, ReplacesOnlyTheFirstComma)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"1,5", "1.5"}, {"1,2,3", "1.2,3"}, {"1.5", "1.5"}, {"", ""}, {",", "."}, {"abc", "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommaToPoint(c.text), c.expected) << "text: \"" << c.text << '"';
}

struct FloatTextCase {
    double value;
    const char *pointText;  // the text with "." as separator
};

// The general format with 15 significant digits, as the fields show numbers.
const FloatTextCase kFloatTexts[] = {
    {-0.6631578947368421, "-0.663157894736842"},
    {0.30000000000000004, "0.3"},
    {2.0 / 3.0, "0.666666666666667"},
    {0.05, "0.05"},
    {0.0001, "0.0001"},
    {0.000123456789012345, "0.000123456789012345"},
    {0.00001, "1E-5"},
    {-1.5e-7, "-1.5E-7"},
    {12.5, "12.5"},
    {1200, "1200"},
    {999999999999999, "999999999999999"},
    {999999999999999.9, "1E15"},
    {1.2345678901234568e17, "1.23456789012346E17"},
    {-2, "-2"},
    {-0.0, "0"},
    {0.0, "0"},
    {kInf, "INF"},
    {-kInf, "INF"},
    {kNan, "NAN"},
    {-kNan, "NAN"},
    // Rounding that carries out of the first digit adds a place, and can move
    // a number from the scientific into the fixed form.
    {9.999999999999998, "10"},
    {0.000099999999999999995, "0.0001"},
    {0.00009999999999999, "9.999999999999E-5"},
    // The 18-digit expansion 1.90629771314078500 rounds up at its 16th digit,
    // although the exact value 1.9062977131407849995... lies below the half.
    {1.906297713140785, "1.90629771314079"},
    {1e15, "1E15"},
    {123456789012345.6, "123456789012346"},
    {12345678901234.56, "12345678901234.6"},
    {1e21, "1E21"},
    {-1e-100, "-1E-100"},
    {DBL_MAX, "1.79769313486232E308"},
    {DBL_MIN, "2.2250738585072E-308"},
    {DBL_TRUE_MIN, "4.94065645841247E-324"},
    {0.1, "0.1"},
    {100, "100"},
    {1.5, "1.5"},
};

TEST(FloatToStr, GeneralFormatUnderEitherSeparator)
{
    for (const auto &c : kFloatTexts) {
        EXPECT_EQ(FloatToPointStr(c.value, "."), c.pointText) << "value " << c.value;
        EXPECT_EQ(FloatToPointStr(c.value, ","), c.pointText) << "value " << c.value;
        EXPECT_EQ(FloatToStr(c.value, "."), c.pointText) << "value " << c.value;
    }
}

TEST(FloatToStr, WritesTheGivenSeparator)
{
    const struct {
        double value;
        std::string separator, expected;
    } cases[] = {
        {0.05, ",", "0,05"},
        {-0.6631578947368421, ",", "-0,663157894736842"},
        {-1.5e-7, ",", "-1,5E-7"},
        {1.2345678901234568e17, ",", "1,23456789012346E17"},
        {1200, ",", "1200"},
        // A separator of several bytes (U+066B ARABIC DECIMAL SEPARATOR) is
        // written as it is.
        {12.5, "\xd9\xab", "12\xd9\xab" "5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToStr(c.value, c.separator), c.expected) << "value " << c.value;
}

TEST(FloatToPointStr, OtherSeparatorsPassUnchanged)
{
    EXPECT_EQ(FloatToPointStr(12.5, "\xd9\xab"), "12\xd9\xab" "5");
    EXPECT_EQ(FloatToPointStr(-1.5e-7, "'"), "-1'5E-7");
}

} // namespace
