// The command line of deep views: --center, --zoom, --escape, --reference
// and --steps, how they meet --view and --from, and every hostile value
// refused with a reason.

#include "cli/argument_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravel::cli {
namespace {

// For literals known to be valid decimals only: the parsed number is dereferenced without a check,
// so text that readDecimal refuses must not be passed here.
deep::DecimalNumber number(const char *text) { return *deep::readDecimal(text).number; }

TEST(DeepArguments, MakeADeepViewOfTheDecimalsAsGiven)
{
    // Ten thousand significant digits, far beyond what a double holds, so the comparison of
    // centre[0] below succeeds only if no digit is rounded away. It is a named string because the
    // argument list holds string_views, which own nothing and need the text to stay alive through
    // the parse.
    const std::string longCentre = "-1." + std::string(9999, '9');
    // The exponent is written with a capital E here and a small e in the expected value, so both
    // spellings must read as the same number. Both centre and reference have a first value
    // starting with a minus sign, which must be taken as a number and not as an option.
    const std::vector<std::string_view> arguments{"--kind", "mandelbrot2", "--center", longCentre, "0.0076",
                                                  "--zoom", "2.56203307883E157", "--escape", "4", "--reference",
                                                  "-1.5", "0", "--steps", "single", "-o", "deep.png"};
    const ParsedCommandLine parsed = parseArguments(arguments);
    // Fatal on failure, since the lines after it dereference what only a successful parse fills
    // in; the parser's own error is printed as the reason.
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    ASSERT_TRUE(parsed.options.deep.has_value());
    const deep::DeepLocation &l = *parsed.options.deep;
    EXPECT_EQ(l.centre[0], number(longCentre.c_str()));
    EXPECT_EQ(l.centre[1], number("0.0076"));
    EXPECT_EQ(l.zoom, number("2.56203307883e157"));
    EXPECT_EQ(l.escape, 4);
    ASSERT_TRUE(l.reference.has_value());
    EXPECT_EQ((*l.reference)[0], number("-1.5"));
    // "--steps single" is what clears this flag; the zoom-only parse below, without --steps, finds
    // it set.
    EXPECT_FALSE(l.bilinear);

    // Either of centre and zoom makes a deep view; the other is 0 0 or 1.
    const ParsedCommandLine zoomOnly = parseArguments(std::vector<std::string_view>{"--zoom", "1e20", "-o", "a.png"});
    // The temporary vector lives only until the parse returns, but its views point at string
    // literals, which last for the whole program.
    ASSERT_EQ(zoomOnly.action, ParsedCommandLine::Action::Render) << zoomOnly.error;
    EXPECT_TRUE(zoomOnly.options.deep->centre[0].isZero());
    EXPECT_EQ(zoomOnly.options.deep->escape, 2);
    EXPECT_TRUE(zoomOnly.options.deep->bilinear);
    const ParsedCommandLine centreOnly =
        parseArguments(std::vector<std::string_view>{"--center", "-0.75", "0.1", "-o", "a.png"});
    ASSERT_EQ(centreOnly.action, ParsedCommandLine::Action::Render) << centreOnly.error;
    EXPECT_EQ(centreOnly.options.deep->zoom, number("1"));
    // Without them, the ordinary view.
    EXPECT_FALSE(parseArguments(std::vector<std::string_view>{"-o", "a.png"}).options.deep.has_value());
}

TEST(DeepArguments, RefuseHostileValuesNamingThem)
{
    // A value this long would swamp the terminal if it were quoted whole; its table entry checks
    // the start of the message, and the length limit in the loop checks that the rest is cut.
    const std::string million(1000000, '1');
    using namespace std::string_literals;
    // The s suffix keeps the NUL, where a plain literal converted to a string would end at it. The
    // final 1 is added separately because "\01" would be read as a single octal escape. The value
    // is five characters: 0, point, 5, NUL, 1, and the message must show the NUL as \x00 followed
    // by the 1.
    const std::string withNul = "0.5\0"s + "1";
    const struct {
        std::vector<std::string_view> arguments;
        const char *error;
    } cases[] = {
        {{"-o", "a.png", "--center", "1"}, "option '--center' needs 2 arguments"},
        {{"--center", "1", "nan", "-o", "a.png"}, "invalid number 'nan' for --center: it is not a decimal number"},
        {{"--center", "inf", "0", "-o", "a.png"}, "invalid number 'inf' for --center: it is not a decimal number"},
        {{"--center", "0x1p3", "0", "-o", "a.png"}, "invalid number '0x1p3' for --center"},
        {{"--center", withNul, "0", "-o", "a.png"}, "invalid number '0.5\\x001' for --center: it is not a decimal number"},
        {{"--center", million, "0", "-o", "a.png"}, "invalid number '1111111111"},
        {{"--zoom", "1e99999999999", "-o", "a.png"},
         "invalid number '1e99999999999' for --zoom: it has an exponent beyond 1000000 either way"},
        {{"--zoom", "0", "-o", "a.png"}, "the deep view cannot be drawn: the zoom must be positive"},
        {{"--zoom", "-1", "-o", "a.png"}, "the deep view cannot be drawn: the zoom must be positive"},
        {{"--zoom", "1e200000", "-o", "a.png"},
         "the deep view cannot be drawn: the zoom is beyond the deepest the arithmetic draws (about 1e100000)"},
        {{"--zoom", "1e-30", "-o", "a.png"}, "the deep view cannot be drawn: the zoom is below the widest"},
        {{"--center", "1e30", "0", "-o", "a.png"}, "the deep view cannot be drawn: the view reaches points of 2^62"},
        {{"--zoom", "1", "--escape", "0", "-o", "a.png"}, "the deep view cannot be drawn: the escape bound must be"},
        {{"--zoom", "1", "--escape", "nan", "-o", "a.png"}, "the deep view cannot be drawn: the escape bound must be"},
        {{"--zoom", "1", "--escape", "4,0", "-o", "a.png"}, "invalid number '4,0' for --escape"},
        {{"--zoom", "1", "--steps", "many", "-o", "a.png"}, "unknown steps 'many' for --steps (bilinear or single)"},
        {{"--zoom", "1", "--reference", "1e70", "0", "-o", "a.png"},
         "the deep view cannot be drawn: the reference point is 2^61 or more in size"},
        {{"--kind", "julia", "--c", "inf", "0", "--zoom", "1", "-o", "a.png"},
         "the deep view cannot be drawn: c must be a finite number"},
        // The bound and the others need a deep view.
        {{"--escape", "4", "-o", "a.png"}, "--escape, --reference and --steps are for deep views"},
        {{"--steps", "single", "-o", "a.png"}, "--escape, --reference and --steps are for deep views"},
        {{"--view", "-2", "1", "-1", "1", "--zoom", "1e3", "-o", "a.png"},
         "--view and the deep view's --center, --zoom, --escape, --reference and --steps cannot be given together"},
    };
    // The checks are non-fatal, so one wrong entry does not hide the results of those after it.
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseArguments(c.arguments);
        EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Reject) << c.error;
        // The expected text is only the beginning of the message, so entries may stop before
        // wording or limits they do not want to pin down.
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << "got: " << parsed.error << "\nwanted: " << c.error;
        // Quoted input must not split the message over several lines.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
        // Holds for each entry, but bites on the million-digit centre, whose value alone is over
        // three thousand times this limit.
        EXPECT_LT(parsed.error.size(), 300u);
    }
}

// Three sources of a location meet here: the one recorded in the file, single deep options that
// replace parts of it, and --view, which drops it.
TEST(DeepArguments, FromADeepPictureKeepsItsLocationUnlessTheViewIsGiven)
{
    PictureDescription recorded;
    recorded.picture = {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 32000, 640, 360};
    deep::DeepLocation location;
    // Only centre, zoom and escape are set; the reference and the step mode keep their defaults,
    // and the whole-struct comparison below covers them too.
    location.centre = {number("-1.7"), number("0.001")};
    location.zoom = number("1e1086");
    location.escape = 4;
    recorded.deep = location;
    // The file name is ignored, so no picture has to exist on disk. The capture is by reference,
    // so recorded must outlive each parse that uses the reader.
    const DescriptionReader reader = [&](const std::string &) { return DescriptionFromFile{recorded, {}}; };

    const ParsedCommandLine poster = parseArguments(
        std::vector<std::string_view>{"--from", "deep.png", "--size", "4000x3000", "-o", "p.png"}, reader);
    ASSERT_EQ(poster.action, ParsedCommandLine::Action::Render) << poster.error;
    ASSERT_TRUE(poster.options.deep.has_value());
    // A new size alone must leave the whole location untouched, while the width goes from the
    // recorded 640 to 4000.
    EXPECT_EQ(*poster.options.deep, location);
    EXPECT_EQ(poster.options.picture.width, 4000);

    // Options given override the file's: the bound alone is enough here.
    const ParsedCommandLine other = parseArguments(
        std::vector<std::string_view>{"--from", "deep.png", "--escape", "16", "--zoom", "1e1087", "-o", "p.png"},
        reader);
    ASSERT_EQ(other.action, ParsedCommandLine::Action::Render) << other.error;
    EXPECT_EQ(other.options.deep->escape, 16);
    EXPECT_EQ(other.options.deep->zoom, number("1e1087"));
    // Deep options merge one by one: replacing the zoom and the bound must not reset the centre to
    // 0 0, as happens when --zoom is given without a file.
    EXPECT_EQ(other.options.deep->centre, location.centre);
    const ParsedCommandLine bound = parseArguments(
        std::vector<std::string_view>{"--from", "deep.png", "--escape", "16", "-o", "p.png"}, reader);
    // The same --escape without --center or --zoom is refused when no file supplies a location;
    // here the recorded one makes the view deep already.
    ASSERT_EQ(bound.action, ParsedCommandLine::Action::Render) << bound.error;

    // --view draws the ordinary picture of the file's other parameters.
    const ParsedCommandLine ordinary = parseArguments(
        std::vector<std::string_view>{"--from", "deep.png", "--view", "-2", "1", "-1", "1", "-o", "p.png"}, reader);
    // --view conflicts with deep options typed on the same command line, but not with a location
    // that comes from the file.
    ASSERT_EQ(ordinary.action, ParsedCommandLine::Action::Render) << ordinary.error;
    EXPECT_FALSE(ordinary.options.deep.has_value());
    // Only the location goes; the recorded iteration count still applies.
    EXPECT_EQ(ordinary.options.picture.iterations, 32000);

    // An ordinary file becomes deep with --center or --zoom, and only so.
    PictureDescription flat;
    // No deep location is set, so this stands for a file of an ordinary view.
    flat.picture = {kJulia, -2, 1, -1.5, 1.5, 0.3, 0.5, 100, 64, 64};
    const DescriptionReader flatReader = [&](const std::string &) { return DescriptionFromFile{flat, {}}; };
    // Compared whole, unlike the prefixes in the table above, so the hint about --center and
    // --zoom is checked as well.
    EXPECT_EQ(parseArguments(std::vector<std::string_view>{"--from", "v.png", "--escape", "4", "-o", "p.png"},
                             flatReader)
                  .error,
              "--escape, --reference and --steps are for deep views: give --center and --zoom too");
    // The arguments just refused, with --zoom added, are now accepted.
    const ParsedCommandLine deepened = parseArguments(
        std::vector<std::string_view>{"--from", "v.png", "--zoom", "1e5", "--escape", "4", "-o", "p.png"}, flatReader);
    ASSERT_EQ(deepened.action, ParsedCommandLine::Action::Render) << deepened.error;
    // The Julia constant still comes from the file; exact equality is fair because the same double
    // is only carried through.
    EXPECT_EQ(deepened.options.picture.re_c, 0.3);
    EXPECT_EQ(deepened.options.deep->escape, 4);
}

} // namespace
} // namespace moravel::cli
