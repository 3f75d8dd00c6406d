// The escape counts as OpenEXR files, through the real binary: the counts
// and moduli are the plain loop's, computed here one point at a time, as
// our reader and a parser of the test's own (tests/support/exr_counts.py)
// read them; parts rendered anywhere join into the single run's file byte
// for byte; the paint changes nothing but the pairs; --from reads the
// pairs back; the join takes counts into a .exr alone and refuses damaged
// parts, writing nothing; names of every kind are written and read as
// they are; a device gets the very file.

#include "tests/cli/child_process.h"

#include "core/escape.h"
#include "formats/picture_formats.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace moravel {
// A pair as the messages of the tests show it.
inline void PrintTo(const TextEntry &entry, std::ostream *out) { *out << entry.key << "=" << entry.value; }
} // namespace moravel

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

ChildEnd run(const std::vector<std::string> &arguments) { return RenderChild(arguments).wait(120s); }

// For runs that must succeed silently, so callers pass --quiet. A failed ASSERT here leaves this
// helper alone, and the calling test goes on.
void expectWritten(const std::vector<std::string> &arguments)
{
    const ChildEnd end = run(arguments);
    ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(end.standardError, "");
}

void writeFile(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a child reads it. Opening with trunc drops what an earlier case left there.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool exists(const std::string &path)
{
    // lstat also finds a symbolic link that points nowhere, so such a leftover counts as existing.
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// A picture as its options and as the parameters of the plain loop.
struct View {
    const char *name;
    std::int32_t kind;
    double re_min, re_max, im_min, im_max, re_c, im_c;
    std::int32_t iterations, width, height;
    // These texts repeat the numbers above and must agree with them, or the test compares two
    // different pictures. The value of --kind must stay at index 1, where pairsOf takes it from.
    std::vector<std::string> options;  // the same picture for moravel-render
};

// The order counts: tests pick views by index, and the texts of the first test are listed in the
// same order. With blocks of 16 rows, the heights 29, 33 and 40 each end in a shorter block: 13, 1
// and 8 rows.
std::vector<View> views()
{
    return {
        {"the cubic Julia set", kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 37, 29,
         {"--kind", "julia", "--view", "-1.4", "1.4", "-1.4", "1.4", "--c", "0.104945", "0.788569", "--iterations",
          "100", "--size", "37x29"}},
        {"the Mandelbrot set of degree 2", kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 300, 41, 33,
         {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--iterations", "300", "--size", "41x33"}},
        {"the Mandelbrot set of degree 3, deeper", kMandelbrot3, -0.62, -0.5, 0.76, 0.88, 0, 0, 2500, 23, 40,
         {"--kind", "mandelbrot3", "--view", "-0.62", "-0.5", "0.76", "0.88", "--iterations", "2500", "--size",
          "23x40"}},
    };
}

// The plain loop's counts and moduli (tests/support/picture.h), as the bits the files hold.
struct PlainCounts {
    std::vector<std::uint32_t> counts;
    // Comparing bits is exact: it tells 0 from -0 and lets a NaN equal itself, which comparing
    // floats would not.
    std::vector<std::uint32_t> moduliBits;
};

PlainCounts plainCounts(const View &v)
{
    // The prefix test:: picks the function and type of picture.h. Unqualified, both names would
    // mean the ones declared in this unnamed namespace, which hide them.
    const test::PlainCounts plain = test::plainCounts(
        {v.kind, v.re_min, v.re_max, v.im_min, v.im_max, v.re_c, v.im_c, v.iterations, v.width, v.height});
    EXPECT_EQ(plain.counts.size(), std::size_t(v.width) * std::size_t(v.height)) << "a fault in the view";
    PlainCounts bits;
    for (const std::int32_t count : plain.counts)
        bits.counts.push_back(std::uint32_t(count));
    for (const float modulus : plain.moduli)
        bits.moduliBits.push_back(std::bit_cast<std::uint32_t>(modulus));
    return bits;
}

// The rows [first, last) of the whole picture's counts.
PlainCounts rowsOf(const PlainCounts &whole, std::int32_t width, std::int32_t first, std::int32_t last)
{
    // Row numbers become offsets into the flat list. Rows 22 to 33 of a picture 41 wide are the
    // values 902 up to, but not including, 1353: 11 rows. The conversion comes before the product,
    // so the product is not formed in 32 bits.
    const auto from = std::ptrdiff_t(first) * width, to = std::ptrdiff_t(last) * width;
    return {{whole.counts.begin() + from, whole.counts.begin() + to},
            {whole.moduliBits.begin() + from, whole.moduliBits.begin() + to}};
}

// The file as our reader reads it.
struct ReadFile {
    PlainCounts values;
    std::vector<TextEntry> text;
    std::optional<PictureReader::Placement> placement;
};

ReadFile readWithOurReader(const std::string &path)
{
    ReadFile read;
    const auto reader = openPictureReader(path);
    EXPECT_EQ(reader->layout(), PixelLayout::Counts);
    // Each buffer holds one row, as readCounts delivers one row a call.
    std::vector<std::uint32_t> counts(std::size_t(reader->width()));
    std::vector<float> moduli(counts.size());
    // readCounts takes no row number, so the rows are taken in sequence and appended. For a part,
    // height() is the number of its own rows, not that of the whole picture.
    for (std::int64_t y = 0; y < reader->height(); ++y) {
        reader->readCounts(counts.data(), moduli.data());
        read.values.counts.insert(read.values.counts.end(), counts.begin(), counts.end());
        for (const float modulus : moduli)
            read.values.moduliBits.push_back(std::bit_cast<std::uint32_t>(modulus));
    }
    read.text = reader->text();
    read.placement = reader->placement();
    return read;
}

// The file as the test's own parser reads it.
struct ParsedFile {
    PlainCounts values;
    std::vector<TextEntry> text;
    std::string window;  // DATA_MIN_Y DATA_MAX_Y DISPLAY_WIDTH DISPLAY_HEIGHT
    std::string error;
};

ParsedFile readWithTheParser(const std::string &path)
{
    ParsedFile parsed;
    // The quotes keep a path with blanks in one piece for the shell. 2>&1 sends the parser's
    // complaints into the same pipe, so that they can become the error text.
    const std::string command = "'" MORAVEL_PYTHON "' '" MORAVEL_EXR_COUNTS_SCRIPT "' '" + path + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    // A null pipe ends the loop at once and is reported below. Otherwise the output is read to its
    // end before pclose waits for the parser, which could otherwise be stuck on a full pipe.
    for (std::size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // The null check comes first because pclose must not be given a null pointer. A non-zero
    // status makes the output an error message, and no values are taken from it.
    if (!pipe || pclose(pipe) != 0) {
        parsed.error = output.empty() ? "the parser did not run" : output;
        return parsed;
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "pair") {
            // The first '=' parts key and value, so a value may hold blanks or further signs. In
            // "pair moravel.c=0.1 0.2" it is at 14: the key is the 9 characters from 5, the value
            // everything from 15.
            const std::size_t equals = line.find('=');
            parsed.text.push_back({line.substr(5, equals - 5), line.substr(equals + 1)});
        } else if (what == "window") {
            // Skips the word "window" and its blank, and keeps the four numbers as one text.
            parsed.window = line.substr(7);
        } else if (what == "counts" || what == "moduli") {
            std::string row, value;
            // The row number is read to step over it and is not checked. Values are appended in
            // the order printed, so rows out of order would show as wrong values. Counts are
            // decimal, moduli are bit patterns in hexadecimal.
            words >> row;
            while (words >> value)
                (what == "counts" ? parsed.values.counts : parsed.values.moduliBits)
                    .push_back(std::uint32_t(std::stoul(value, nullptr, what == "counts" ? 10 : 16)));
        }
    }
    return parsed;
}

// The pairs of a view, written out by hand, in OpenEXR's order of names.
std::vector<TextEntry> pairsOf(const View &v, const std::string &view, const std::string &c, const char *paint = nullptr,
                               const char *part = nullptr)
{
    // The lists are compared element by element, so each optional pair has to be added at its
    // sorted place: paint after kind, then part, then size.
    std::vector<TextEntry> pairs{{"moravel.c", c},
                                 {"moravel.iterations", std::to_string(v.iterations)},
                                 {"moravel.kind", v.options[1]}};
    // A null pointer means that the file must not hold the pair at all, which differs from a pair
    // with an empty value.
    if (paint)
        pairs.push_back({"moravel.paint", paint});
    if (part)
        pairs.push_back({"moravel.part", part});
    pairs.push_back({"moravel.size", std::to_string(v.width) + "x" + std::to_string(v.height)});
    pairs.push_back({"moravel.version", "1"});
    pairs.push_back({"moravel.view", view});
    return pairs;
}

TEST(ExrOutput, TheCountsAreThePlainLoopsAsBothReadersReadThem)
{
    TemporaryFolder folder;
    // Indexed by k in the order of views(). These are the numbers as the file should spell them,
    // written by hand so that the test does not lean on the program's own formatting.
    const char *viewTexts[] = {"-1.4 1.4 -1.4 1.4", "-2 1 -1.5 1.5", "-0.62 -0.5 0.76 0.88"};
    // The Mandelbrot sets record the window's c too, which they do not use.
    const char *cTexts[] = {"0.104945 0.788569", "0.104945 0.788569", "0.104945 0.788569"};
    std::size_t k = 0;
    // Gathered over all views, as it is enough that one of them has pixels that never escaped.
    bool interior = false;
    for (const View &v : views()) {
        SCOPED_TRACE(v.name);
        const PlainCounts expected = plainCounts(v);
        // Pixels that never escaped, whose count is N, are among them.
        interior = interior || std::count(expected.counts.begin(), expected.counts.end(), std::uint32_t(v.iterations)) > 0;
        const std::string file = folder.file("counts.exr");
        std::vector<std::string> arguments = v.options;
        arguments.insert(arguments.end(), {"--quiet", "-o", file});
        expectWritten(arguments);

        const ReadFile ours = readWithOurReader(file);
        EXPECT_EQ(ours.values.counts, expected.counts);
        EXPECT_EQ(ours.values.moduliBits, expected.moduliBits);
        EXPECT_EQ(ours.text, pairsOf(v, viewTexts[k], cTexts[k]));
        // A whole picture starts at row 0 of its own height.
        EXPECT_EQ(ours.placement, (PictureReader::Placement{0, v.height}));

        const ParsedFile parsed = readWithTheParser(file);
        // Stops here if the parser failed, since its empty lists would only add misleading
        // differences.
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.values.counts, expected.counts);
        EXPECT_EQ(parsed.values.moduliBits, expected.moduliBits);
        EXPECT_EQ(parsed.text, ours.text);
        // The window names its last row inclusively, hence height - 1: the first view gives "0 28
        // 37 29".
        EXPECT_EQ(parsed.window, "0 " + std::to_string(v.height - 1) + " " + std::to_string(v.width) + " "
                                     + std::to_string(v.height));
        ++k;
    }
    // Without this, a change of the views could quietly leave the count N untested.
    EXPECT_TRUE(interior);
}

TEST(ExrOutput, APartHoldsItsRowsOfTheWholePicture)
{
    TemporaryFolder folder;
    const View v = views()[1];
    const PlainCounts whole = plainCounts(v);
    // Part 2 of 3 of 33 rows: rows floor(2 * 33 / 3) = 22 to 32, by hand.
    std::vector<std::string> arguments = v.options;
    arguments.insert(arguments.end(), {"--part", "2/3", "--quiet", "-o", folder.file("part.exr")});
    expectWritten(arguments);
    const ReadFile ours = readWithOurReader(folder.file("part.exr"));
    // The end is exclusive, so 33 stands for a last row of 32, and the part has 11 rows.
    const PlainCounts expected = rowsOf(whole, v.width, 22, 33);
    EXPECT_EQ(ours.values.counts, expected.counts);
    EXPECT_EQ(ours.values.moduliBits, expected.moduliBits);
    EXPECT_EQ(ours.placement, (PictureReader::Placement{22, 33}));
    const ParsedFile parsed = readWithTheParser(folder.file("part.exr"));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.values.counts, expected.counts);
    // The part's own rows are 22 to 32, while the size is still that of the whole picture, 41 by
    // 33. That is how a part tells where it belongs.
    EXPECT_EQ(parsed.window, "22 32 41 33");
    EXPECT_EQ(parsed.text, pairsOf(v, "-2 1 -1.5 1.5", "0.104945 0.788569", nullptr, "2/3"));
}

TEST(ExrOutput, PartsJoinIntoTheSingleRunsFileByteForByte)
{
    // A fixed seed gives the same sequence of shuffles in each run with the same library, so a
    // failure can be repeated.
    std::mt19937 shuffle(27);
    // Heights around the block of 16 rows: one row, exactly one block, a block and one row, and
    // 100 = 6 * 16 + 4, which ends in a block of 4 rows.
    for (const int height : {1, 16, 17, 100}) {
        TemporaryFolder folder;
        const std::vector<std::string> picture = {"--kind", "mandelbrot2", "--view", "-2", "0.7", "-1.2", "1.2",
                                                  "--iterations", "80", "--size", "45x" + std::to_string(height),
                                                  "--quiet"};
        const auto to = [&](std::vector<std::string> more) {
            std::vector<std::string> arguments = picture;
            arguments.insert(arguments.end(), more.begin(), more.end());
            return arguments;
        };
        expectWritten(to({"-o", folder.file("whole.exr")}));
        const std::string whole = fileContent(folder.file("whole.exr"));
        ASSERT_FALSE(whole.empty());
        // Threads change nothing.
        for (const std::string threads : {"1", "3"}) {
            expectWritten(to({"--threads", threads, "-o", folder.file("threads.exr")}));
            // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
            EXPECT_TRUE(fileContent(folder.file("threads.exr")) == whole) << threads << " threads";
        }
        for (const int n : {1, 2, 3, 7, 16}) {
            // More parts than rows would leave some part without a row. The tightest case left is
            // 17 rows in 16 parts, where the last part has two rows and the others one.
            if (n > height)
                continue;
            SCOPED_TRACE(std::to_string(n) + " parts of " + std::to_string(height) + " rows");
            std::vector<std::string> parts;
            for (int k = 0; k < n; ++k) {
                parts.push_back(folder.file("part-" + std::to_string(k) + ".exr"));
                expectWritten(to({"--part", std::to_string(k) + "/" + std::to_string(n), "-o", parts.back()}));
            }
            // The join has to find each part's place from the file itself, not from the order of
            // the arguments. Part borders also fall inside blocks: 7 parts of 100 rows start at 0,
            // 14, 28, 42, 57, 71 and 85, so the rows must be put into new blocks to give the same
            // bytes.
            std::shuffle(parts.begin(), parts.end(), shuffle);
            std::vector<std::string> join = {"join", "--quiet", "-o", folder.file("joined.exr")};
            join.insert(join.end(), parts.begin(), parts.end());
            expectWritten(join);
            EXPECT_TRUE(fileContent(folder.file("joined.exr")) == whole);
            // The next number of parts uses the same names, so the old ones go first and cannot
            // stand in for a part that was not written.
            for (const std::string &part : parts)
                std::remove(part.c_str());
        }
    }
}

// A deep view hands its counts to the file the same way: its parts join
// into its single run's file, and the grey picture of the same view is,
// pixel for pixel, the grey level of each count.
TEST(ExrOutput, ADeepViewGivesItsCountsToo)
{
    TemporaryFolder folder;
    const std::vector<std::string> picture = {"--kind", "mandelbrot2", "--center", "-0.7436438870371587",
                                              "0.13182590420531198", "--zoom", "3e4", "--iterations", "1500",
                                              "--escape", "4", "--size", "50x37", "--quiet"};
    const auto to = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = picture;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    expectWritten(to({"-o", folder.file("deep.exr")}));
    expectWritten(to({"-o", folder.file("deep.png")}));
    std::vector<std::string> join = {"join", "--quiet", "-o", folder.file("joined.exr")};
    // Out of order on purpose, as in the shuffled test above. The 37 rows split at 12 and 24,
    // neither of them a border between blocks.
    for (const std::string k : {"2", "0", "1"}) {
        join.push_back(folder.file("part-" + k + ".exr"));
        expectWritten(to({"--part", k + "/3", "-o", join.back()}));
    }
    expectWritten(join);
    EXPECT_TRUE(fileContent(folder.file("joined.exr")) == fileContent(folder.file("deep.exr")));

    const ReadFile counts = readWithOurReader(folder.file("deep.exr"));
    // The escape radius was given as an option, so it must be among the pairs.
    EXPECT_NE(std::find(counts.text.begin(), counts.text.end(), TextEntry{"moravel.escape", "4"}), counts.text.end());
    const auto png = openPictureReader(folder.file("deep.png"));
    // Must stop the test if it fails: the row buffer below has one byte a pixel, and a colour row
    // would run past its end.
    ASSERT_EQ(png->layout(), PixelLayout::Grey);
    std::vector<std::uint8_t> grey(50);
    std::set<std::uint32_t> distinct;
    for (std::size_t y = 0; y < 37; ++y) {
        png->readRow(grey.data());
        for (std::size_t x = 0; x < 50; ++x) {
            // The counts lie in one flat list, 50 to a row, while the PNG is read row by row. Both
            // therefore have to be walked from the top in step.
            const std::uint32_t n = counts.values.counts[y * 50 + x];
            distinct.insert(n);
            // The limit 1500 must be that of the picture, as greyLevel takes it along with the
            // count. One channel is enough to compare with a grey picture.
            ASSERT_EQ(grey[x], greyLevel(std::int32_t(n), 1500).g) << "row " << y << ", column " << x;
        }
    }
    // Keeps the comparison meaningful: a view of almost one single count could match by chance.
    EXPECT_GT(distinct.size(), 20u);
}

TEST(ExrOutput, ThePaintChangesNothingButThePairs)
{
    TemporaryFolder folder;
    const View v = views()[0];
    // Both start from the same options, so the paint is the one difference between the two runs.
    std::vector<std::string> grey = v.options, painted = v.options;
    grey.insert(grey.end(), {"--quiet", "-o", folder.file("grey.exr")});
    // Factors whose paint overflows: the .png fails, the .exr holds no colours.
    painted.insert(painted.end(), {"--paint", "1e308", "2", "3", "--quiet", "-o", folder.file("painted.exr")});
    expectWritten(grey);
    expectWritten(painted);
    const ReadFile a = readWithOurReader(folder.file("grey.exr"));
    const ReadFile b = readWithOurReader(folder.file("painted.exr"));
    EXPECT_EQ(a.values.counts, b.values.counts);
    EXPECT_EQ(a.values.moduliBits, b.values.moduliBits);
    // The pair holds the number as the program writes it, 1e+308, not as it was typed, 1e308.
    EXPECT_EQ(b.text, pairsOf(v, "-1.4 1.4 -1.4 1.4", "0.104945 0.788569", "1e+308 2 3"));
    std::vector<std::string> png = v.options;
    png.insert(png.end(), {"--paint", "1e308", "2", "3", "--quiet", "-o", folder.file("painted.png")});
    // The same factors must fail here. That shows they do overflow, and that the .exr above
    // succeeded because no colour was computed for it.
    const ChildEnd end = run(png);
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.standardError, "moravel-render: Invalid floating point operation\n");
}

TEST(ExrOutput, FromReadsThePictureBack)
{
    TemporaryFolder folder;
    const View v = views()[2];
    std::vector<std::string> arguments = v.options;
    // Part 1/4 of 40 rows holds rows 10 to 19, yet --from must give all 40: it takes the
    // parameters from the pairs, not the rows stored in the file.
    arguments.insert(arguments.end(), {"--paint", "1", "2", "3", "--part", "1/4", "--quiet", "-o", folder.file("part.exr")});
    expectWritten(arguments);
    // A part gives the whole picture, painted as it was.
    expectWritten({"--from", folder.file("part.exr"), "--quiet", "-o", folder.file("again.png")});
    std::vector<std::string> direct = v.options;
    direct.insert(direct.end(), {"--paint", "1", "2", "3", "--quiet", "-o", folder.file("direct.png")});
    expectWritten(direct);
    // Whole files are compared, so anything stored beside the pixels must agree as well.
    EXPECT_EQ(fileContent(folder.file("again.png")), fileContent(folder.file("direct.png")));
}

TEST(ExrOutput, CountsJoinIntoAnExrAloneAndColoursNever)
{
    TemporaryFolder folder;
    const std::vector<std::string> picture = {"--size", "30x20", "--iterations", "40", "--quiet"};
    // The a files hold counts, the b files grey levels, as no paint is given. The digit at index 2
    // is also the part's number: "a-1.exr" is rendered with --part 1/2.
    for (const std::string name : {"a-0.exr", "a-1.exr", "b-0.png", "b-1.png"}) {
        std::vector<std::string> arguments = picture;
        arguments.insert(arguments.end(), {"--part", name.substr(2, 1) + "/2", "-o", folder.file(name)});
        expectWritten(arguments);
    }
    // In the messages, "@/" stands for the temporary folder, whose path is known only at run time.
    // Status 2 goes with an output whose format does not suit the parts, status 1 with parts that
    // do not fit each other. Of 20 rows, part 1/2 starts at row 10, which gives the missing rows
    // 10 to 19.
    const struct {
        const char *name;
        std::vector<std::string> parts;
        std::string output;
        int status;
        std::string error;
    } cases[] = {
        {"counts into a PNG", {"a-0.exr", "a-1.exr"}, "out.png", 2,
         "moravel-render: join: the parts hold escape counts, which join into a .exr, not into '@/out.png' (render "
         "the picture as that format with --from a part); nothing written\n"},
        {"counts into a TIFF", {"a-0.exr", "a-1.exr"}, "out.tif", 2,
         "moravel-render: join: the parts hold escape counts, which join into a .exr, not into '@/out.tif' (render "
         "the picture as that format with --from a part); nothing written\n"},
        {"grey levels into an EXR", {"b-0.png", "b-1.png"}, "out.exr", 2,
         "moravel-render: join: the parts hold grey levels, not the escape counts that '@/out.exr' holds (render "
         "the parts as .exr to join them into one); nothing written\n"},
        {"both kinds of part", {"a-0.exr", "b-1.png"}, "out.exr", 1,
         "moravel-render: join: '@/b-1.png': holds grey levels, '@/a-0.exr' escape counts (the parts of a join are "
         "all .exr or none)\nmoravel-render: join: rows 10 to 19 are in none of the parts (missing: part 1/2)\n"
         "moravel-render: join: the parts do not make one picture; nothing written\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> join = {"join", "--quiet", "-o", folder.file(c.output)};
        for (const std::string &part : c.parts)
            join.push_back(folder.file(part));
        const ChildEnd end = run(join);
        EXPECT_EQ(end.exitStatus, c.status);
        std::string error = c.error;
        // Replaces each "@/" in turn, since one message can name several files.
        for (std::size_t at; (at = error.find("@/")) != std::string::npos;)
            error.replace(at, 2, folder.path() + "/");
        EXPECT_EQ(end.standardError, error);
        EXPECT_FALSE(exists(folder.file(c.output)));
    }
    // The four parts are still there, and no refused join has left a file of its own.
    EXPECT_EQ(folderEntries(folder.path()).size(), 4u);
}

// The pieces of a real part, by the test's own reading of OpenEXR's layout:
// where the header ends, and where each block starts.
struct PartLayout {
    std::size_t headerEnd = 0;
    std::vector<std::size_t> blocks;
};

// Precondition: file is a well-formed part with at least blockCount blocks, since the count is not
// read from the file. at() throws if the walk over the header runs off the end.
PartLayout layoutOf(const std::string &file, std::size_t blockCount)
{
    PartLayout layout;
    // Skips the four bytes of the magic number and the four of the version.
    std::size_t at = 8;
    // The header is a row of attributes, each a name and a type ended by a zero byte, a length of
    // four bytes, and the value. An empty name, a lone zero byte, ends it.
    while (file.at(at) != 0) {
        at = file.find('\0', at) + 1;                                    // name
        at = file.find('\0', at) + 1;                                    // type
        std::uint32_t size = 0;
        // The bytes are taken as they lie, which relies on a little-endian machine, the order
        // OpenEXR stores.
        std::memcpy(&size, file.data() + at, 4);
        at += 4 + size;
    }
    // Steps over that closing zero byte, to where the table of offsets starts.
    layout.headerEnd = at + 1;
    for (std::size_t i = 0; i < blockCount; ++i) {
        std::uint64_t offset = 0;
        // Each entry is eight bytes and counts from the start of the file, so it can be used as an
        // index into the string directly.
        std::memcpy(&offset, file.data() + layout.headerEnd + 8 * i, 8);
        layout.blocks.push_back(std::size_t(offset));
    }
    return layout;
}

TEST(ExrOutput, ADamagedPartIsRefusedAndNothingIsWritten)
{
    TemporaryFolder folder;
    const std::vector<std::string> picture = {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5",
                                              "--size", "60x80", "--iterations", "200", "--quiet"};
    for (const std::string k : {"0", "1"}) {
        std::vector<std::string> arguments = picture;
        arguments.insert(arguments.end(), {"--part", k + "/2", "-o", folder.file("part-" + k + ".exr")});
        expectWritten(arguments);
    }
    const std::string part = fileContent(folder.file("part-1.exr"));
    // Rows 40 to 79: three blocks, the last of 8 rows.
    const PartLayout layout = layoutOf(part, 3);
    // Flips a single bit in a copy, so the part stays whole for the next case. The bit is worth 16
    // in its byte: 'Z' becomes 'J', and a flip in the second byte of a little-endian number
    // changes it by 4096.
    const auto flipped = [&](std::size_t at) {
        std::string damaged = part;
        damaged[at] = char(damaged[at] ^ 0x10);
        return damaged;
    };
    // Offsets into a window attribute skip the name with its zero byte, 6 bytes of type "box2i", 4
    // of length, then whole numbers of 4 bytes in the order xMin, yMin, xMax, yMax. So + 4 reaches
    // the data window's first row, 40, which becomes 56 and leaves 24 rows. And + 12 reaches the
    // display window's last row, 79, which becomes 95, a height of 96.
    const struct {
        const char *name;
        // The table has 8 bytes a block: headerEnd + 12 cuts inside the entry of block 1, and
        // headerEnd + 9 is that entry's second byte. A block starts with its row and its length, 4
        // bytes each, so + 5 hits the length and + 60 lies in the compressed data.
        std::string file;
        // Compared as the start of the message, so numbers that depend on how well the data
        // compressed can be left out.
        std::string problem;  // after the part's name
    } cases[] = {
        {"cut in its header", part.substr(0, 200), "cannot be read: the file ends inside its header, at byte 200"},
        {"cut in its table", part.substr(0, layout.headerEnd + 12),
         "cannot be read: the file ends inside its table of offsets, at byte " + std::to_string(layout.headerEnd + 12)},
        {"cut in its last block", part.substr(0, part.size() - 1), "block 2 holds "},
        {"a byte more", part + "x", "1 bytes follow its last block"},
        {"a flip in a channel's name", flipped(part.find("Z2")), "cannot be read: an OpenEXR of the channels 'N', 'J2'"},
        // Its first row: 40 becomes 56.
        {"a flip in the data window", flipped(part.find("dataWindow") + 11 + 6 + 4 + 4),
         "damaged: its pixels are 60x24 escape counts, part 1/2 has 60x40 escape counts"},
        // The whole picture's height: 80 becomes 96, which the reader cannot tell.
        {"a flip in the display window", flipped(part.find("displayWindow") + 14 + 6 + 4 + 12),
         "damaged: its rows are placed at row 40 of 96, part 1/2 starts at row 40 of 80"},
        {"a flip in the table", flipped(layout.headerEnd + 9), "the table of offsets puts block 1 at byte "},
        {"a flip in a block's row", flipped(layout.blocks[1]), "block 1 says it starts at row "},
        {"a flip in a block's length", flipped(layout.blocks[1] + 5), "block 1"},
        {"a flip in a block's data", flipped(layout.blocks[1] + 60), "block 1's compressed data "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder.file("damaged.exr"), c.file);
        // Written anew for each case, so that the check below shows that a refused join leaves an
        // existing picture alone.
        writeFile(folder.file("joined.exr"), "old picture");
        const ChildEnd end = run({"join", "--quiet", "-o", folder.file("joined.exr"), folder.file("part-0.exr"),
                                  folder.file("damaged.exr")});
        EXPECT_EQ(end.exitStatus, 1);
        const std::string start = "moravel-render: join: '" + folder.file("damaged.exr") + "': ";
        EXPECT_TRUE(end.standardError.starts_with(start + c.problem)) << end.standardError;
        EXPECT_TRUE(end.standardError.ends_with("nothing written\n")) << end.standardError;
        EXPECT_EQ(fileContent(folder.file("joined.exr")), "old picture");
        // The two parts, the damaged copy and the old picture, with no temporary file beside them.
        EXPECT_EQ(folderEntries(folder.path()).size(), 4u);
    }
    // A flip in a pair's value is a part of another picture: 200 iterations become 201.
    std::string otherPicture = part;
    // The length 26 is needed because the text holds zero bytes, at which a plain literal would
    // end: 18 characters of name, 6 of type and two zeros. Four bytes of length follow, the number
    // 3, so the value starts at 30.
    const std::size_t iterations = part.find(std::string("moravel.iterations\0string\0", 26) + '\3' + std::string(3, '\0'));
    ASSERT_NE(iterations, std::string::npos);
    // Makes sure that the digits are where the next line expects them.
    ASSERT_EQ(part.substr(iterations + 30, 3), "200");
    // 200 becomes 201 without a change of length, so the file still reads well and differs from
    // its partner in the picture it describes, not in its form.
    otherPicture[iterations + 32] = '1';
    writeFile(folder.file("damaged.exr"), otherPicture);
    const ChildEnd end = run({"join", "--quiet", "-o", folder.file("joined.exr"), folder.file("part-0.exr"),
                              folder.file("damaged.exr")});
    EXPECT_EQ(end.exitStatus, 1);
    // Searched for inside the message, as what follows names the other picture and is not checked
    // here.
    EXPECT_NE(end.standardError.find("damaged.exr': part 1/2 of another picture than"), std::string::npos)
        << end.standardError;
}

TEST(ExrOutput, NamesOfEveryKindAreWrittenAndJoinedAsTheyAre)
{
    TemporaryFolder folder;
    const std::vector<std::string> picture = {"--size", "20x12", "--iterations", "30", "--quiet"};
    for (const std::string &name : std::vector<std::string>{"a b.exr", "-dash.exr", "new\nline.exr", "[x]*?.exr",
                                                            "quote'\".exr", "\xc3\xa9t\xc3\xa9.exr", "\x1b[31mred.exr",
                                                            std::string(200, 'n') + ".exr"}) {
        SCOPED_TRACE(name);
        // The prefixes keep the two parts apart from each other and from the joined file, which
        // has the bare name.
        const std::string part0 = folder.file("0 " + name), part1 = folder.file("1 " + name);
        std::vector<std::string> arguments = picture;
        arguments.insert(arguments.end(), {"--part", "0/2", "-o", part0});
        expectWritten(arguments);
        arguments = picture;
        arguments.insert(arguments.end(), {"--part", "1/2", "-o", part1});
        expectWritten(arguments);
        // A part named like an option comes after "--".
        expectWritten({"join", "--quiet", "-o", folder.file(name), "--", part1, part0});
        arguments = picture;
        arguments.insert(arguments.end(), {"-o", folder.file("whole.exr")});
        expectWritten(arguments);
        // The joined file and a single run's file must not differ by a byte, so neither may depend
        // on the name it was written under.
        EXPECT_EQ(fileContent(folder.file(name)), fileContent(folder.file("whole.exr")));
        expectWritten({"--from", folder.file(name), "--quiet", "-o", folder.file("from.exr")});
        EXPECT_EQ(fileContent(folder.file("from.exr")), fileContent(folder.file("whole.exr")));
        // Removing each file by the name asked for proves that it was created under exactly that
        // name. The empty folder below then shows that no other spelling was written as well.
        for (const std::string &file : {part0, part1, folder.file(name), folder.file("whole.exr"), folder.file("from.exr")})
            ASSERT_EQ(std::remove(file.c_str()), 0);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{});
    }
}

TEST(ExrOutput, ADeviceGetsTheVeryFile)
{
    TemporaryFolder folder;
    // A folder of its own for scratch files, so that leftovers can be seen without other programs'
    // files among them.
    TemporaryFolder scratch;
    const std::vector<std::string> picture = {"--kind", "julia", "--size", "90x70", "--iterations", "60", "--quiet"};
    std::vector<std::string> arguments = picture;
    arguments.insert(arguments.end(), {"-o", folder.file("file.exr")});
    expectWritten(arguments);
    arguments = picture;
    arguments.insert(arguments.end(), {"-o", "/dev/stdout", "--format", "exr"});
    ChildSetup setup;
    // Directs the child's temporary files into the watched folder.
    setup.environment = {{"TMPDIR", scratch.path()}};
    const ChildEnd end = runRenderChild(arguments, setup);
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    // The format comes from --format here and from the extension above, and the bytes must still
    // be the same.
    EXPECT_TRUE(end.standardOutput == fileContent(folder.file("file.exr")));
    // The scratch file it was made in is gone.
    EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{});
}

TEST(ExrOutput, AFaultEndsTheRunAsForEveryFormat)
{
    TemporaryFolder folder;
    // The advance of x leaves the range of the reals part-way along the first row.
    const std::vector<std::string> picture = {"--kind", "julia", "--view", "-1.7976931348623157e308",
                                              "1.7976931348623157e308", "-1", "1", "--size", "17x9", "--quiet"};
    std::string error;
    // The PNG runs first and sets the message, and the .exr then has to fail with the very same
    // text. The message must therefore not name the output file.
    for (const std::string format : {"png", "exr"}) {
        std::vector<std::string> arguments = picture;
        arguments.insert(arguments.end(), {"-o", folder.file("fault." + format)});
        const ChildEnd end = run(arguments);
        EXPECT_EQ(end.exitStatus, 1) << format;
        EXPECT_FALSE(end.standardError.empty()) << format;
        // Filled in the first round alone, so that the comparison below has an effect in the
        // second.
        if (error.empty())
            error = end.standardError;
        EXPECT_EQ(end.standardError, error) << format;
    }
    // Neither the output nor a temporary file may remain after a run that broke off.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{});
}

} // namespace
} // namespace moravel::test
