// The number text must not follow the process locale: Qt sets it from the
// environment at start-up, and a German one reads "1,5" as 1.5 in strtod.
#include "view/decimal_text.h"
#include "view/number_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

using moravel::cAtof;
using moravel::FloatToStr;

namespace {

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed; "
                            "make it with: localedef -i de_DE -f UTF-8 de_DE.UTF-8";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

TEST_F(CommaLocale, ReaderKeepsThePoint)
{
    // The process locale really reads a comma ...
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    // ... and the reader does not follow it.
    EXPECT_EQ(cAtof("1.5"), 1.5);
    EXPECT_EQ(cAtof("1,5"), 1.0);
    EXPECT_EQ(cAtof(" -2.25e1"), -22.5);
}

TEST_F(CommaLocale, TextUsesOnlyTheGivenSeparator)
{
    EXPECT_EQ(FloatToStr(1234.5, "."), "1234.5");
    EXPECT_EQ(FloatToStr(-1.5e-7, "."), "-1.5E-7");
    EXPECT_EQ(FloatToStr(0.05, ","), "0,05");
}

} // namespace
