/*
 * Checks how cAtof and cAtol turn the front of a text into a number: leading white space is
 * skipped, the longest numeric start counts, what follows is ignored, and a text without a number
 * gives 0 instead of an error. Tables compare exact values, while NaN and the sign of zero have
 * tests of their own because == cannot tell them. The two readers part on overflow: cAtof goes to
 * an infinity, cAtol wraps round in 32 bits. Both take a view, which must end the reading even
 * where the buffer behind it goes on.
 */
#include "view/number_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

using moravel::cAtof;
using moravel::cAtol;
using namespace std::string_view_literals;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(cAtof, ReadsTheLongestNumberInFront)
{
    const struct {
        std::string_view text;
        double expected;
    } cases[] = {
        {" -1.5e2xyz", -150},
        {"1,5", 1},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"2abc", 2},
        {"+1.25", 1.25},
        {"1E3", 1000},
        {"1e+2", 100},
        {"2.5e-1", 0.25},
        {" \t\n\v\f\r7", 7},
        // An exponent without digits is no part of the number.
        {"1e", 1},
        {"1e+", 1},
        {"1ex", 1},
        {"0.30000000000000004", 0.30000000000000004},
        {"4.9406564584124654e-324", DBL_TRUE_MIN},
        {"1.7976931348623157e308", DBL_MAX},
        // The text of the largest double, rounded to 15 digits, lies beyond it.
        {"1.79769313486232E308", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"-1e-400", 0},
        {"+INF", kInf},
        {"-INF", -kInf},
        {"+INFx", kInf},
        {"-INFINITY", -kInf},
        // The whole text holds no number.
        {"", 0},
        {"-", 0},
        {"+", 0},
        {".", 0},
        {"-.", 0},
        {"abc", 0},
        {"e5", 0},
        {"+IN", 0},
        {"-N", 0},
        {"+-1", 0},
        {"\x80" "1", 0},
        {" \xa0" "1", 0},
        {"\xc2\xa0" "1", 0},
        // A NUL ends the number like any other character.
        {"12\0" "34"sv, 12},
        // Spellings the "C" library reads besides the field rules.
        {"inf", kInf},
        {"Infinity", kInf},
        {"0x1p3", 8},
        {"0x", 0},
    };
    // Doubles are compared with == here, so the row for "-1e-400" accepts 0 and -0 alike, and a
    // row expecting NaN could not pass.
    for (const auto &c : cases)
        EXPECT_EQ(cAtof(c.text), c.expected) << "text: \"" << c.text << '"';
}

TEST(cAtof, NotANumberKeepsItsSign)
{
    for (const std::string_view text : {"+NAN", "NAN", "nan(123)", "+NANx"}) {
        EXPECT_TRUE(std::isnan(cAtof(text))) << text;
        EXPECT_FALSE(std::signbit(cAtof(text))) << text;
    }
    EXPECT_TRUE(std::isnan(cAtof("-NAN")));
    EXPECT_TRUE(std::signbit(cAtof("-NAN")));
}

TEST(cAtof, ZeroKeepsItsSign)
{
    EXPECT_TRUE(std::signbit(cAtof("-0")));
    EXPECT_FALSE(std::signbit(cAtof("0")));
}

TEST(cAtof, ReadsNoFurtherThanTheView)
{
    // Four characters are "1.5e", an exponent without digits, so the value stays 1.5; a reader
    // that ran on to the 3 would return 1500.
    const char buffer[] = "1.5e3";
    EXPECT_EQ(cAtof(std::string_view(buffer, 3)), 1.5);
    EXPECT_EQ(cAtof(std::string_view(buffer, 4)), 1.5);
    EXPECT_EQ(cAtof(std::string_view(buffer, 0)), 0);
}

TEST(cAtof, ReadsManyDigitsExactly)
{
    // 2^-1074 written out with 1074 decimals; a copy that dropped digits
    // would round elsewhere.
    std::string text = "0." + std::string(323, '0') + "49406564584124654";
    EXPECT_EQ(cAtof(text), DBL_TRUE_MIN);
    // Leading zeros add nothing to the value, but a copy cut at a fixed length below 400 would
    // hold zeros only and give 0.
    EXPECT_EQ(cAtof(std::string(400, '0') + "1.5"), 1.5);
}

TEST(cAtol, ReadsSignAndDigits)
{
    const struct {
        std::string_view text;
        std::int32_t expected;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {" +7", 7},
        {"-3", -3},
        {" \t\n\v\f\r42", 42},
        {"0012", 12},
        {"1.9", 1},
        {"1e3", 1},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"\x80" "5", 0},
        {"5\0" "5"sv, 5},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cAtol(c.text), c.expected) << "text: \"" << c.text << '"';
}

// The result is the true value reduced to its low 32 bits: 4294967297 is 2^32 + 1 and gives 1. The
// 20-digit rows do not even fit 64 bits; clamping to a 64-bit maximum before the cut would give -1
// instead of 1661992959.
TEST(cAtol, WrapsModulo2To32)
{
    const struct {
        std::string_view text;
        std::int32_t expected;
    } cases[] = {
        {"2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", 2147483647},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967297", 1},
        {"-4294967297", -1},
        {"99999999999999999999", 1661992959},
        {"-99999999999999999999", -1661992959},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cAtol(c.text), c.expected) << "text: \"" << c.text << '"';
}

TEST(cAtol, ReadsNoFurtherThanTheView)
{
    const char buffer[] = "12345";
    EXPECT_EQ(cAtol(std::string_view(buffer, 2)), 12);
    // The pointer still leads to a '1', so only the length of 0 keeps it from being read.
    EXPECT_EQ(cAtol(std::string_view(buffer, 0)), 0);
}

} // namespace
