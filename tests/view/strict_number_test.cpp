// The strict reader of numbers on the command line and in picture files,
// and the exact text of a real that it reads back bit for bit.

#include "view/strict_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds the NaNs whose sign and payload the text must show, bits that a plain literal does not
// spell out.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// A value out of range still counts as read: "1e400" becomes an infinity and "1e-400" becomes 0,
// so callers who need a finite number must check for that themselves.
TEST(StrictNumber, ReadsWholeNumbersAsAFieldDoes)
{
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5},   {"-.5", -0.5},   {"5.", 5},       {"+2e3", 2000},  {"1E-2", 0.01},
        {"0x1p3", 8},   {"inf", kInf},   {"-INF", -kInf}, {"Infinity", kInf},
        {"1e400", kInf}, {"-1e400", -kInf}, {"1e-400", 0}, {"0.104945", 0.104945},
    };
    for (const auto &c : cases) {
        const auto value = parseReal(c.text);
        // ASSERT ends the test here on a failed parse, before the next line would dereference an
        // empty optional.
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // Each fallback is picked to fail its check: 0 is no NaN, and 1 has no sign bit, so a rejected
    // text cannot pass unnoticed.
    EXPECT_TRUE(std::isnan(parseReal("nan").value_or(0)));
    EXPECT_TRUE(std::isnan(parseReal("-NAN").value_or(0)));
    EXPECT_TRUE(std::signbit(parseReal("-0").value_or(1)));
}

TEST(StrictNumber, RejectsAnythingAroundOrInsteadOfTheNumber)
{
    for (const char *text : {"", " 1", "1 ", "\t1", "1,5", "1.2.3", "2abc", "abc", "e5", "-", "+IN", "0x", "1e",
                             "1e+", "--1", "1.5\n"})
        EXPECT_FALSE(parseReal(text).has_value()) << '"' << text << '"';
    // The explicit length keeps the NUL and the 5 in the view; as a plain C string the text would
    // end after "1" and be accepted.
    EXPECT_FALSE(parseReal(std::string_view("1\0" "5", 3)).has_value());
}

TEST(StrictNumber, Int32TakesTheWholeRangeAndNothingElse)
{
    EXPECT_EQ(parseInt32("0"), 0);
    EXPECT_EQ(parseInt32("+12"), 12);
    EXPECT_EQ(parseInt32("-7"), -7);
    EXPECT_EQ(parseInt32("2147483647"), 2147483647);
    EXPECT_EQ(parseInt32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // Out of range means no value here, where cAtol would wrap "2147483648" to the smallest int32.
    for (const char *text : {"2147483648", "-2147483649", "99999999999999999999", "1.0", "1e3", "0x10", " 1", "1 ",
                             "", "12abc", "+", "--1"})
        EXPECT_FALSE(parseInt32(text).has_value()) << '"' << text << '"';
}

TEST(ExactRealText, IsTheShortestTextThatReadsBackExactly)
{
    // The number in a NaN's brackets is its payload without the quiet bit: 0xfff8000000000123 has
    // the sign set and 0x123 left over, hence "-nan(0x123)".
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.1, "0.1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1e-300, "1e-300"},
        {4.9406564584124654e-324, "5e-324"},  // the smallest subnormal
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {fromBits(0x7ff8000000000000), "nan(0x0)"},
        {fromBits(0xfff8000000000123), "-nan(0x123)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exactRealText(c.value), c.text);
}

TEST(StrictNumbers, ListsOfRealsHaveExactlyTheirCountAndOneSeparatorBetweenTwo)
{
    EXPECT_EQ(parseReals<2>("0.5 -1e3", ' '), (std::array<double, 2>{0.5, -1000}));
    EXPECT_EQ(parseReals<3>("1,2,0x1p-2", ','), (std::array<double, 3>{1, 2, 0.25}));
    EXPECT_EQ(parseReals<1>("7", ' '), (std::array<double, 1>{7}));
    // A doubled or trailing separator leaves an empty part, which is not skipped: "1  2" fails
    // although it holds two numbers.
    for (const char *text : {"", "1", "1 ", " 1 2", "1  2", "1 2 ", "1 2 3", "1,2", "1 x"})
        EXPECT_FALSE(parseReals<2>(text, ' ').has_value()) << '"' << text << '"';
    EXPECT_FALSE(parseReals<2>("1 2", ',').has_value());
}

} // namespace
} // namespace moravel
