// Location files as the deep-zoom community shares them, and the ones a
// careless hand or a hostile one writes.

#include "video/location_file.h"

#include <gtest/gtest.h>

namespace moravel::video {
namespace {

TEST(LocationFile, ReadsTheSharedForm)
{
    // The text mixes CRLF line ends, a comment, a missing space after '=' and spaces around a
    // line, none of which may reach the values.
    const LocationReading reading = parseLocationText("# A location\r\n"
                                                      "re = -1.5\r\n"
                                                      "im =0.25\r\n"
                                                      "  zoom = 1.00E50  \r\n"
                                                      "iterations = 263010\r\n"
                                                      "escape = 4\r\n");
    // An assertion that stops the test, because the lines below dereference the location; the
    // problem tells why it is empty.
    ASSERT_TRUE(reading.location) << reading.problem;
    // The text names no kind, so this is the default.
    EXPECT_EQ(reading.location->kind, kMandelbrot2);
    EXPECT_EQ(deep::decimalText(reading.location->location.centre[0]), "-1.5");
    EXPECT_EQ(deep::decimalText(reading.location->location.centre[1]), "0.25");
    // Numbers are compared in their normal form: 1.00E50 loses its trailing zeros and its capital
    // E.
    EXPECT_EQ(deep::decimalText(reading.location->location.zoom), "1e50");
    EXPECT_EQ(reading.location->iterations, 263010);
    EXPECT_EQ(reading.location->location.escape, 4);
}

TEST(LocationFile, RefusesWhatIsNotOne)
{
    // Problems of a line carry its number, counted from 1, while a missing key belongs to no line.
    // The text with re given twice lacks im and zoom as well, yet the repeated key is what gets
    // reported. An exponent is accepted in zoom but not in iterations.
    const struct {
        const char *text;
        const char *problem;
    } cases[] = {
        {"re = 1\nim = 0\n", "no zoom given"},
        {"re = 1\nim = 0\nzoom = 2\ncolour = red\n", "line 4: unknown key 'colour' (re, im, zoom, iterations, escape, kind)"},
        {"re = 1\nre = 2\n", "line 2: re given twice"},
        {"re = 1,5\n", "line 1: re '1,5' is not a decimal number"},
        {"re 1\n", "line 1: not a line 'key = value'"},
        {"re = 1\nim = 0\nzoom = 2\niterations = 1e3\n", "line 4: iterations '1e3' is not a whole 32-bit number"},
        {"re = 1\nim = 0\nzoom = 2\nkind = cubic\n", "line 4: unknown kind 'cubic'"},
        {"re = 1\nim = 0\nzoom = 2\nescape = four\n", "line 4: escape 'four' is not a number"},
    };
    for (const auto &c : cases) {
        const LocationReading reading = parseLocationText(c.text);
        EXPECT_FALSE(reading.location) << c.text;
        // The message is compared word for word, so a change of wording in the parser has to be
        // made here too.
        EXPECT_EQ(reading.problem, c.problem) << c.text;
    }
}

TEST(LocationFile, TheKindMayBeGiven)
{
    // A kind other than the default, so that a parser ignoring the key would fail.
    const LocationReading reading = parseLocationText("re = 0\nim = 0\nzoom = 2\nkind = mandelbrot3\n");
    ASSERT_TRUE(reading.location);
    EXPECT_EQ(reading.location->kind, kMandelbrot3);
}

} // namespace
} // namespace moravel::video
