// The command line as data: the options of render and join, their values
// and their errors.

#include "cli/argument_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace moravel::cli {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Passes no file reader; the --from tests call parseArguments with their own. The views point to
// string literals, so they stay valid after this vector is gone.
ParsedCommandLine parse(std::vector<std::string_view> arguments) { return parseArguments(arguments); }

// Gives only -o, the one thing a render cannot do without, so that every other value checked here
// is a default.
TEST(ArgumentParser, DefaultsAreTheWindowsDefaults)
{
    const ParsedCommandLine parsed = parse({"-o", "out.bmp"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    const RenderOptions &o = parsed.options;
    EXPECT_EQ(o.picture.kind, kJulia);
    EXPECT_EQ(o.picture.re_min, -1.4);
    EXPECT_EQ(o.picture.re_max, 1.4);
    EXPECT_EQ(o.picture.im_min, -1.4);
    EXPECT_EQ(o.picture.im_max, 1.4);
    // Compared exactly, not within a tolerance: the default must be the very double that this
    // literal rounds to.
    EXPECT_EQ(o.picture.re_c, 0.104945);
    EXPECT_EQ(o.picture.im_c, 0.788569);
    EXPECT_EQ(o.picture.iterations, 100);
    EXPECT_EQ(o.picture.width, 380);
    EXPECT_EQ(o.picture.height, 380);
    // Paint and threads stay empty when not given, so whoever runs the options can tell "not
    // given" from any value.
    EXPECT_FALSE(o.paint.has_value());
    EXPECT_FALSE(o.threads.has_value());
    EXPECT_FALSE(o.quiet);
    EXPECT_FALSE(o.checkOnly);
    EXPECT_EQ(o.outputFile, "out.bmp");
    EXPECT_EQ(o.format, PictureFormat::Bmp);
}

TEST(ArgumentParser, EveryOptionInAnyOrder)
{
    // Several values begin with a dash (-0.5, -2, -7) and must be taken as numbers, not as
    // options. The call also covers an exponent (1.5e0), an ending in capitals (x.PNG) and an
    // output name that is not last.
    const ParsedCommandLine parsed =
        parse({"--quiet", "--paint", "1", "-0.5", "10", "--kind", "mandelbrot3", "--view", "-2", "1", "-1.5",
               "1.5e0", "--c", "0.5", "-0.25", "--iterations", "-7", "--size", "640x480", "--threads", "4", "-o",
               "x.PNG", "--check"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    const RenderOptions &o = parsed.options;
    EXPECT_EQ(o.picture.kind, kMandelbrot3);
    EXPECT_EQ(o.picture.re_min, -2);
    EXPECT_EQ(o.picture.re_max, 1);
    EXPECT_EQ(o.picture.im_min, -1.5);
    EXPECT_EQ(o.picture.im_max, 1.5);
    EXPECT_EQ(o.picture.re_c, 0.5);
    EXPECT_EQ(o.picture.im_c, -0.25);
    // A negative count passes: the parser bounds iterations only by the range of a 32-bit int.
    EXPECT_EQ(o.picture.iterations, -7);
    // The width comes first in 640x480; the two sides differ, so swapping them would show.
    EXPECT_EQ(o.picture.width, 640);
    EXPECT_EQ(o.picture.height, 480);
    ASSERT_TRUE(o.paint.has_value());
    EXPECT_EQ(o.paint->red, 1);
    EXPECT_EQ(o.paint->green, -0.5);
    EXPECT_EQ(o.paint->blue, 10);
    EXPECT_EQ(o.threads, 4);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.checkOnly);
    EXPECT_EQ(o.outputFile, "x.PNG");
    EXPECT_EQ(o.format, PictureFormat::Png);
}

TEST(ArgumentParser, TheFormatFollowsTheNameUnlessGivenAndBoundsTheSize)
{
    // /dev/stdout has no ending to go by, so it needs --format. In the bitmap case, 37837 pixels
    // of 3 bytes make 113511, padded to 113512 a row, and the file stays 13697 bytes below the
    // limit of 4294967295. One pixel more a side would pass it, yet the same size is accepted as
    // .png, because that limit belongs to bitmaps alone. 1000000 is the longest side accepted for
    // any format.
    const struct {
        std::vector<std::string_view> arguments;
        PictureFormat format;
    } cases[] = {
        {{"-o", "/dev/stdout", "--format", "png"}, PictureFormat::Png},
        {{"--format", "TIF", "-o", "poster.bmp"}, PictureFormat::Tiff}, // given beats the name
        {{"-o", "poster.tiff"}, PictureFormat::Tiff},
        // The largest square bitmap: 54 + 113512 * 37837 = 4294953598 bytes (hand-computed).
        {{"--size", "37837x37837", "-o", "big.bmp"}, PictureFormat::Bmp},
        {{"--size", "37838x37838", "-o", "big.png"}, PictureFormat::Png},
        {{"--size", "1000000x1000000", "-o", "big.tif"}, PictureFormat::Tiff},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseArguments(c.arguments);
        // ASSERT leaves the whole test at the first rejected case, so the cases after it are not
        // tried.
        ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
        EXPECT_EQ(parsed.options.format, c.format);
    }
}

TEST(ArgumentParser, TheLastOfARepeatedOptionCountsAndKindsHaveTheirNames)
{
    // The format has to follow the last -o: b.bmp gives Bmp although a.png came earlier. The view
    // runs from inf down to -inf with a nan in it; the parser takes non-finite and reversed bounds
    // as they are.
    const ParsedCommandLine parsed = parse({"--iterations", "5", "-o", "a.png", "--kind", "mandelbrot2",
                                            "--iterations", "7", "-o", "b.bmp", "--view", "inf", "-inf", "nan", "0"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    EXPECT_EQ(parsed.options.picture.iterations, 7);
    EXPECT_EQ(parsed.options.picture.kind, kMandelbrot2);
    EXPECT_EQ(parsed.options.outputFile, "b.bmp");
    EXPECT_EQ(parsed.options.format, PictureFormat::Bmp);
    EXPECT_EQ(parsed.options.picture.re_min, kInf);
    EXPECT_EQ(parsed.options.picture.re_max, -kInf);
    // A nan is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(parsed.options.picture.im_min));
    EXPECT_EQ(parse({"--kind", "julia", "--kind", "mandelbrot3", "-o", "a.bmp"}).options.picture.kind, kMandelbrot3);
    // The largest thread count accepted; 1025 is among the rejected cases below.
    EXPECT_EQ(parse({"--threads", "1024", "-o", "a.bmp"}).options.threads, 1024);
}

// Arguments are read from left to right, and the first --help or --version ends the reading. No
// output file is needed then.
TEST(ArgumentParser, HelpAndVersionActWhereTheyStand)
{
    EXPECT_EQ(parse({"--help"}).action, ParsedCommandLine::Action::ShowHelp);
    EXPECT_EQ(parse({"--version"}).action, ParsedCommandLine::Action::ShowVersion);
    // The unknown option after --help is never reached, so it causes no error.
    EXPECT_EQ(parse({"--kind", "julia", "--help", "--bogus"}).action, ParsedCommandLine::Action::ShowHelp);
    EXPECT_EQ(parse({"--version", "--help"}).action, ParsedCommandLine::Action::ShowVersion);
    // Before them, a bad argument is reported first.
    EXPECT_EQ(parse({"--bogus", "--help"}).action, ParsedCommandLine::Action::Reject);
}

// Some cases turn on how a value is read. 0x10 is a width of 0 and a height of 10, not a
// hexadecimal number, and fails because a side is at least 1. 2147483648 is one more than an int
// holds. 1000001x1 fails by its side, though a .png has no such file limit. In 1000000x1432 a row
// takes 3000000 bytes, so the file would need 4296000054; 1431 rows would still fit with
// 4293000054.
TEST(ArgumentParser, RejectsNamingTheBadArgument)
{
    // The two oversized bitmaps give --size before -o and after it: the size can be checked
    // against the format only when both are known, whatever their order.
    const struct {
        std::vector<std::string_view> arguments;
        // The beginning of the wanted message. Where several cases share a message, the first one
        // spells it out with its hint and later ones may stop after the quoted value.
        const char *error;
    } cases[] = {
        {{}, "no output file given (-o FILE)"},
        {{"--quiet"}, "no output file given (-o FILE)"},
        {{"--frobnicate", "-o", "a.bmp"}, "unknown option '--frobnicate'"},
        {{"-q", "-o", "a.bmp"}, "unknown option '-q'"},
        {{"picture.bmp"}, "unexpected argument 'picture.bmp'"},
        {{"-o", "a.bmp", "extra"}, "unexpected argument 'extra'"},
        {{"-o"}, "option '-o' needs an argument"},
        {{"-o", "a.bmp", "--kind"}, "option '--kind' needs an argument"},
        {{"-o", "a.bmp", "--view", "1", "2", "3"}, "option '--view' needs 4 arguments"},
        {{"-o", "a.bmp", "--c", "1"}, "option '--c' needs 2 arguments"},
        {{"-o", "a.bmp", "--paint", "1", "1"}, "option '--paint' needs 3 arguments"},
        {{"--kind", "Julia", "-o", "a.bmp"}, "unknown kind 'Julia' for --kind (julia, mandelbrot2 or mandelbrot3)"},
        {{"--kind", "1", "-o", "a.bmp"}, "unknown kind '1'"},
        {{"--view", "-2", "1,5", "-1", "1", "-o", "a.bmp"}, "invalid number '1,5' for --view"},
        {{"--view", "-2", "1", "-1", "", "-o", "a.bmp"}, "invalid number '' for --view"},
        {{"--c", "0.1", "0.2x", "-o", "a.bmp"}, "invalid number '0.2x' for --c"},
        {{"--paint", "1", "1", "ten", "-o", "a.bmp"}, "invalid number 'ten' for --paint"},
        {{"--iterations", "12abc", "-o", "a.bmp"},
         "invalid iteration count '12abc' (a whole number from -2147483648 to 2147483647)"},
        {{"--iterations", "2147483648", "-o", "a.bmp"}, "invalid iteration count '2147483648'"},
        {{"--iterations", "1.5", "-o", "a.bmp"}, "invalid iteration count '1.5'"},
        {{"--size", "0x10", "-o", "a.bmp"}, "invalid size '0x10' (WIDTHxHEIGHT, 1 to 1000000 pixels a side)"},
        {{"--size", "1000001x1", "-o", "a.png"}, "invalid size '1000001x1'"},
        // 54 + 113516 * 37838 bytes: one row more than the 32-bit file size holds (hand-computed).
        {{"--size", "37838x37838", "-o", "a.bmp"},
         "size 37838x37838 too large for 'a.bmp': a bitmap file holds at most 4294967295 bytes, "
         "and 37838x37838 needs 4295218462 (write a .png or .tif instead)"},
        {{"-o", "a.bmp", "--size", "1000000x1432"}, "size 1000000x1432 too large for 'a.bmp'"},
        {{"--threads", "0", "-o", "a.bmp"}, "invalid thread count '0' (a whole number from 1 to 1024)"},
        {{"--threads", "1025", "-o", "a.bmp"}, "invalid thread count '1025'"},
        {{"--threads", "two", "-o", "a.bmp"}, "invalid thread count 'two'"},
        {{"-o", "a.jpg"}, "unknown picture format for 'a.jpg' (the name must end in .bmp, .png, .tif, .tiff, .exr or .dzi, or give --format)"},
        {{"-o", "/dev/stdout", "--format", "jpg"}, "unknown picture format 'jpg' for --format (bmp, png, tif, tiff or exr)"},
        {{"-o", "/dev/stdout", "--format", ""}, "unknown picture format '' for --format"},
        {{"-o", "/dev/stdout", "--format"}, "option '--format' needs an argument"},
        {{"-o", ""}, "unknown picture format for ''"},
        // A value that looks like an option is still the value.
        {{"--kind", "-o", "a.bmp"}, "unknown kind '-o'"},
    };
    // EXPECT rather than ASSERT here, so that one wrong message does not hide the results of the
    // cases after it.
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseArguments(c.arguments);
        EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Reject) << c.error;
        // Only the beginning is compared, so text added at the end of a message goes unnoticed
        // where the case gives a shortened one.
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << "got: " << parsed.error << "\nwanted: " << c.error;
        // Messages must stay on one line, including those that quote the user's argument.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
    }
}

// K counts from 0, so 4/5 is the last of five parts, and a picture 5 rows high gives each part
// exactly one row.
TEST(ArgumentParser, PartIsKOverNOfTheWholePicture)
{
    const ParsedCommandLine parsed = parse({"--size", "100x5", "--part", "4/5", "-o", "p.png"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(parsed.options.part, (PicturePart{4, 5}));
    EXPECT_EQ(parsed.options.picture.height, 5); // the whole picture's size
    EXPECT_FALSE(parse({"-o", "p.png"}).options.part.has_value());

    // 5/5 fails because K must be below N. 0/6 is well formed and fails only against the height: 6
    // parts of 5 rows would leave one empty.
    const struct {
        std::vector<std::string_view> arguments;
        const char *error;
    } cases[] = {
        {{"--part", "5/5", "-o", "p.png"}, "invalid part '5/5' for --part (K/N with 0 <= K < N)"},
        {{"--part", "-1/5", "-o", "p.png"}, "invalid part '-1/5'"},
        {{"--part", "1", "-o", "p.png"}, "invalid part '1'"},
        // Every part holds a row at least.
        {{"--size", "100x5", "--part", "0/6", "-o", "p.png"},
         "too many parts in '--part 0/6': a picture 5 rows high has at most 5"},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine rejected = parse(c.arguments);
        EXPECT_EQ(rejected.action, ParsedCommandLine::Action::Reject) << c.error;
        EXPECT_TRUE(rejected.error.starts_with(c.error)) << "got: " << rejected.error << "\nwanted: " << c.error;
    }
}

// --from with a stand-in for the file: its parameters are the defaults
// wherever it stands, every option given wins, and its part is not taken.
TEST(ArgumentParser, FromTakesTheFilesParametersAsDefaults)
{
    PictureDescription recorded;
    // In order: kind, the four view bounds, the two parts of c, iterations, width and height. They
    // differ from the parser's own defaults (777 iterations against 100, for one), so a value
    // taken from the wrong place shows.
    recorded.picture = {kMandelbrot3, -2, 1, -1.5, 1.5, 0.25, -0.5, 777, 640, 480};
    recorded.paint = PaintFactors{2, 3, 4};
    // Recorded only to show that it is ignored: the first command line below must end up with no
    // part at all.
    recorded.part = PicturePart{1, 4};
    std::vector<std::string> asked;
    const DescriptionReader reader = [&](const std::string &name) {
        // Keeps each name asked for, so the test can see how often the reader was called and with
        // what.
        asked.push_back(name);
        return DescriptionFromFile{recorded, {}};
    };

    // --size stands before --from and must still win, giving 2000x3000 instead of the recorded
    // 640x480. The file's values therefore cannot simply overwrite what was read before them.
    const std::vector<std::string_view> arguments{"--size", "2000x3000", "--from", "view.png", "-o", "poster.png"};
    const ParsedCommandLine parsed = parseArguments(arguments, reader);
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Render) << parsed.error;
    // One entry means that the file was read exactly once, under the name as given.
    EXPECT_EQ(asked, std::vector<std::string>{"view.png"});
    const RenderOptions &o = parsed.options;
    EXPECT_EQ(o.picture.kind, kMandelbrot3);
    EXPECT_EQ(o.picture.re_min, -2);
    EXPECT_EQ(o.picture.im_max, 1.5);
    EXPECT_EQ(o.picture.re_c, 0.25);
    EXPECT_EQ(o.picture.iterations, 777);
    EXPECT_EQ(o.picture.width, 2000);
    EXPECT_EQ(o.picture.height, 3000);
    ASSERT_TRUE(o.paint.has_value());
    EXPECT_EQ(o.paint->blue, 4);
    EXPECT_FALSE(o.part.has_value());
    EXPECT_EQ(o.outputFile, "poster.png");

    // The other order, with --from first. --iterations, --c and --part replace the file's values,
    // while the width stays the recorded 640 because no --size is given.
    const std::vector<std::string_view> overridden{"--from", "view.png", "--iterations", "5", "--c", "0", "1",
                                                   "--part", "2/3", "-o", "x.png"};
    const ParsedCommandLine second = parseArguments(overridden, reader);
    ASSERT_EQ(second.action, ParsedCommandLine::Action::Render) << second.error;
    EXPECT_EQ(second.options.picture.iterations, 5);
    EXPECT_EQ(second.options.picture.im_c, 1);
    EXPECT_EQ(second.options.picture.width, 640);
    // The part given here, not the recorded 1/4.
    EXPECT_EQ(second.options.part, (PicturePart{2, 3}));
}

TEST(ArgumentParser, FromAFileWithoutParametersIsABadArgument)
{
    // A failed read is an empty description together with a message; the parser rejects the
    // command line with that message.
    const DescriptionReader reader = [](const std::string &name) {
        return DescriptionFromFile{std::nullopt, "'" + name + "' holds no moravel-render parameters"};
    };
    const std::vector<std::string_view> arguments{"--from", "plain.png", "-o", "x.png"};
    const ParsedCommandLine parsed = parseArguments(arguments, reader);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Reject);
    // The parser adds " (--from)" to the reader's words, so that the user sees which option was at
    // fault.
    EXPECT_EQ(parsed.error, "'plain.png' holds no moravel-render parameters (--from)");
    // A bad argument, or no output, is reported without reading the file.
    const std::vector<std::string_view> noOutput{"--from", "plain.png"};
    // This reader would fail too, so getting the message about the output shows that the missing
    // -o is reported ahead of the file's error.
    EXPECT_EQ(parseArguments(noOutput, reader).error, "no output file given (-o FILE)");
}

TEST(ArgumentParser, JoinTakesTheOutputAndThePartsInAnyOrder)
{
    // Options and part files may be mixed. After "--" everything is a file name, which is how
    // -c.png can be given although it starts with a dash.
    const ParsedCommandLine parsed = parse({"join", "b.png", "-o", "poster.BMP", "a.tif", "--quiet", "--", "-c.png"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Join) << parsed.error;
    // The parts keep the order of the command line; they are not sorted by name.
    EXPECT_EQ(parsed.join.partFiles, (std::vector<std::string>{"b.png", "a.tif", "-c.png"}));
    EXPECT_EQ(parsed.join.outputFile, "poster.BMP");
    EXPECT_TRUE(parsed.join.quiet);
    EXPECT_EQ(parse({"join", "--help"}).action, ParsedCommandLine::Action::ShowHelp);

    // Join has its own, smaller set of options: --size and --check are valid for a render but
    // unknown here. The output name is held to the same endings as a render's, so p.jpg is
    // refused.
    const struct {
        std::vector<std::string_view> arguments;
        const char *error;
    } cases[] = {
        {{"join", "a.png"}, "no output file given (join -o FILE PART...)"},
        {{"join", "-o", "p.png"}, "no parts given (join -o FILE PART...)"},
        {{"join", "a.png", "-o"}, "option '-o' needs an argument"},
        {{"join", "a.png", "-o", "p.jpg"}, "unknown picture format for 'p.jpg'"},
        {{"join", "a.png", "--size", "1x1", "-o", "p.png"}, "unknown option '--size' for join"},
        {{"join", "a.png", "--check", "-o", "p.png"}, "unknown option '--check' for join"},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine rejected = parse(c.arguments);
        EXPECT_EQ(rejected.action, ParsedCommandLine::Action::Reject) << c.error;
        EXPECT_TRUE(rejected.error.starts_with(c.error)) << "got: " << rejected.error << "\nwanted: " << c.error;
    }
    // Only as the first argument.
    EXPECT_EQ(parse({"-o", "p.png", "join"}).error, "unexpected argument 'join'");
}

} // namespace
} // namespace moravel::cli
