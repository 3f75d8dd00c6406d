// The exact decimals of deep views: what is read and what is refused, the
// one text of a number, and the exact decimal of every double.

#include "deep/decimal_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>

namespace moravel::deep {
namespace {

// Each case checks the parts readDecimal stores, not the text: the value is 0.digits times
// 10^exponent. Neither leading nor trailing zeros are kept in digits, so 00012300 becomes 123 with
// exponent 5, and 0.0076169857 becomes 76169857 with exponent -2.
TEST(DecimalNumber, ReadsTheCommunitysForms)
{
    const struct {
        const char *text;
        bool negative;
        // Empty for zero, whose exponent is then 0 however many zeros were written.
        const char *digits;
        std::int64_t exponent;
    } cases[] = {
        {"0", false, "", 0},
        {"-0.000", false, "", 0},           // zero has no sign
        {"+7", false, "7", 1},
        {"1e1000", false, "1", 1001},
        {"1.00000000000E1000", false, "1", 1001},
        {"2.56203307883E157", false, "256203307883", 158},
        {"-1.5", true, "15", 1},
        {".5", false, "5", 0},
        {"5.", false, "5", 1},
        {"0.0076169857", false, "76169857", -2},
        {"-0.00000000000000000000000000000000030013824", true, "30013824", -33},
        {"00012300", false, "123", 5},
        {"1e-1000000", false, "1", -999999},
        {"123e+2", false, "123", 5},
        {"12.34E-0", false, "1234", 2},
    };
    for (const auto &c : cases) {
        const DecimalReading reading = readDecimal(c.text);
        // Stops the test on a refused text, because the lines below dereference the number.
        ASSERT_TRUE(reading.number) << c.text << ": " << reading.problem;
        EXPECT_EQ(reading.number->negative, c.negative) << c.text;
        EXPECT_EQ(reading.number->digits, c.digits) << c.text;
        EXPECT_EQ(reading.number->exponent, c.exponent) << c.text;
    }
}

// The exponent limit holds for the written exponent and for the stored one. 1e1000001 and
// 0e9999999 break the first; 10e999999 is written within it but would be stored as 1 with exponent
// 1000001.
TEST(DecimalNumber, RefusesAnythingElseSayingWhy)
{
    using namespace std::string_literals;
    // One character over the limit and otherwise a valid number, so only its length can refuse it.
    const std::string tooLong(kMaxDecimalCharacters + 1, '1');
    const struct {
        // A std::string, so that the case with an embedded zero byte keeps it; as a C string it
        // would end after the 1 and read as a valid number.
        std::string text;
        const char *problem;
    } cases[] = {
        {"", "is not a decimal number"},
        {"-", "is not a decimal number"},
        {".", "is not a decimal number"},
        {"e5", "is not a decimal number"},
        {"1e", "is not a decimal number"},
        {"1e+", "is not a decimal number"},
        {"1.2.3", "is not a decimal number"},
        {" 1", "is not a decimal number"},
        {"1 ", "is not a decimal number"},
        {"1,5", "is not a decimal number"},
        {"0x1p3", "is not a decimal number"},
        {"inf", "is not a decimal number"},
        {"-infinity", "is not a decimal number"},
        {"nan", "is not a decimal number"},
        {"1\0"s, "is not a decimal number"},
        {"++1", "is not a decimal number"},
        {"1e1000001", "has an exponent beyond 1000000 either way"},
        {"1e-1000001", "has an exponent beyond 1000000 either way"},
        {"1e99999999999999999999999", "has an exponent beyond 1000000 either way"},
        {"10e999999", "has an exponent beyond 1000000 either way"},
        {"0.0000001e-999995", "has an exponent beyond 1000000 either way"},
        {"0e9999999", "has an exponent beyond 1000000 either way"},
        {tooLong, "has more than 100000 characters"},
    };
    for (const auto &c : cases) {
        const DecimalReading reading = readDecimal(c.text);
        EXPECT_FALSE(reading.number) << c.text;
        EXPECT_EQ(reading.problem, c.problem) << c.text;
    }
}

TEST(DecimalNumber, HasOneTextThatReadsBack)
{
    const struct {
        const char *text;
        // The cases fix where the layout changes: a stored exponent from -4 to 21 is written out
        // plainly, one beyond in scientific form. So 4e20 (stored 21) gets all its zeros and 4e21
        // (stored 22) does not.
        const char *canonical;
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"1.00000000000E1000", "1e1000"},
        {"2.56203307883E157", "2.56203307883e157"},
        {"-1.50", "-1.5"},
        {"0.00012", "0.00012"},
        {"0.000012", "0.000012"},
        {"0.0000012", "1.2e-6"},
        {"123456789012345678901", "123456789012345678901"},
        {"1234567890123456789012", "1.234567890123456789012e21"},
        {"4e20", "400000000000000000000"},
        {"4e21", "4e21"},
        {"-3.0013824e-34", "-3.0013824e-34"},
        {"12.5e-1", "1.25"},
    };
    for (const auto &c : cases) {
        const DecimalReading reading = readDecimal(c.text);
        ASSERT_TRUE(reading.number) << c.text;
        const std::string text = decimalText(*reading.number);
        EXPECT_EQ(text, c.canonical) << c.text;
        const DecimalReading again = readDecimal(text);
        ASSERT_TRUE(again.number) << text;
        // Compares sign, digits and exponent with the first reading, so a text that lost a digit
        // would fail here.
        EXPECT_EQ(*again.number, *reading.number) << text;
    }
}

TEST(DecimalNumber, OfADoubleIsItsExactExpansionInAnyLocale)
{
    // Copied into a string because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // German writes a decimal comma, which would show up in a conversion that followed the locale.
    // A failed call leaves the locale as it was, so stopping here needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/deps.sh generates de_DE.UTF-8";
    const DecimalNumber tenth = decimalOf(0.1);
    const DecimalNumber tiny = decimalOf(-std::numeric_limits<double>::denorm_min());
    const DecimalNumber big = decimalOf(DBL_MAX);
    // Restored before the first check on the results, so that a failing one can't leave the German
    // locale to later tests.
    std::setlocale(LC_ALL, before.c_str());
    // 0.1 is 3602879701896397 / 2^55, 55 decimal digits long.
    EXPECT_EQ(decimalText(tenth), "0.1000000000000000055511151231257827021181583404541015625");
    EXPECT_TRUE(tiny.negative);
    // The smallest denormal is about 4.94e-324, that is 0.494e-323.
    EXPECT_EQ(tiny.exponent, -323);
    EXPECT_EQ(tiny.digits.size(), 751u);  // 2^-1074 has 751 significant digits
    EXPECT_EQ(big.exponent, 309);
    EXPECT_EQ(big.digits.substr(0, 8), "17976931");
    EXPECT_TRUE(decimalOf(-0.0).isZero());
    EXPECT_EQ(decimalText(decimalOf(-2.5)), "-2.5");
}

} // namespace
} // namespace moravel::deep
