// Deep tiles from the real server are the files the real moravel-render
// writes for their descriptions, byte for byte: the three kinds at levels
// 47 to 11000, grey and painted, at both bounds, over the e1000 and e1086
// locations and the sets' edges; and the tiles under one cell follow one
// orbit, computed once (/metrics).
//
// The descriptions are worked out here apart from the server, in Boost's
// integers: the centre of tile (L, X, Y) is -2 + 4 (X + 1/2) / 2^L and
// 2 - 4 (Y + 1/2) / 2^L, its zoom 2^L, its reference the centre of its
// ancestor cell at level 4 floor(L / 4) - 4 (at least 0).

#include "serve_process.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

using Integer = boost::multiprecision::cpp_int;

struct DeepCase {
    std::string kind;
    std::string c;      // RE,IM
    int iterations;
    std::string paint;  // grey or R,G,B
    std::string escape;
    int level;
    Integer x, y;
};

std::string hex(const Integer &n)
{
    std::ostringstream text;
    text << std::hex << n;
    std::string digits = text.str();
    std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return digits;
}

// The decimal text of n / 2^shift, plainly: digits, a point, the fraction.
std::string dyadicText(Integer n, int shift)
{
    const bool negative = n < 0;
    if (negative)
        n = -n;
    n *= boost::multiprecision::pow(Integer(5), unsigned(shift));  // n / 2^shift = n 5^shift / 10^shift
    std::string digits = n.str();
    if (digits.size() <= std::size_t(shift))
        digits.insert(0, std::size_t(shift) + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - std::size_t(shift)) + "." + digits.substr(digits.size() - std::size_t(shift));
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return (negative && text != "0" ? "-" : "") + text;
}

// The centre of cell (level, x, y) as moravel-render's --center takes it.
std::vector<std::string> centreOf(int level, const Integer &x, const Integer &y)
{
    const Integer half = Integer(1) << (level + 1);
    return {dyadicText(4 * x + 2 - half, level), dyadicText(half - 4 * y - 2, level)};
}

std::vector<std::string> renderArguments(const DeepCase &t)
{
    const std::size_t comma = t.c.find(',');
    const int up = t.level - std::max(0, t.level / 4 * 4 - 4);
    const std::vector<std::string> centre = centreOf(t.level, t.x, t.y);
    const std::vector<std::string> reference = centreOf(t.level - up, t.x >> up, t.y >> up);
    std::vector<std::string> arguments{"--kind", t.kind, "--c", t.c.substr(0, comma), t.c.substr(comma + 1),
                                       "--iterations", std::to_string(t.iterations),
                                       "--center", centre[0], centre[1],
                                       "--zoom", (Integer(1) << t.level).str(),
                                       "--reference", reference[0], reference[1],
                                       "--escape", t.escape, "--size", "256x256"};
    const std::vector<std::string> paint = paintArguments(t.paint);
    arguments.insert(arguments.end(), paint.begin(), paint.end());
    return arguments;
}

std::string tilePath(const DeepCase &t)
{
    return "/v1/deep/" + t.escape + "/" + t.kind + "/" + std::to_string(t.iterations) + "/" + t.c + "/" + t.paint + "/"
           + std::to_string(t.level) + "/" + hex(t.x) + "/" + hex(t.y) + ".png";
}

// A decimal of the locations' files as an exact fraction num / 10^scale.
struct Decimal {
    Integer numerator;
    unsigned scale = 0;
};
Decimal decimalOf(std::string text)
{
    Decimal d;
    const std::size_t e = text.find_first_of("eE");
    long exponent = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
    text = text.substr(0, e);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+')
        text.erase(0, 1);
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        exponent -= long(text.size() - point - 1);
        text.erase(point, 1);
    }
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));  // a leading 0 would be octal
    d.numerator = Integer(text);
    if (exponent >= 0)
        d.numerator *= boost::multiprecision::pow(Integer(10), unsigned(exponent));
    else
        d.scale = unsigned(-exponent);
    if (negative)
        d.numerator = -d.numerator;
    return d;
}

// floor(n / d) for a positive d.
Integer floorDiv(const Integer &n, const Integer &d)
{
    Integer q = n / d;
    if (n < 0 && q * d != n)
        --q;
    return q;
}

// The tile of a level over the point: X = floor((re + 2) 2^L / 4), Y = floor((2 - im) 2^L / 4).
DeepCase over(std::string kind, std::string c, int iterations, std::string paint, std::string escape, int level,
              const std::string &re, const std::string &im)
{
    const Decimal r = decimalOf(re), i = decimalOf(im);
    const Integer tenR = boost::multiprecision::pow(Integer(10), r.scale);
    const Integer tenI = boost::multiprecision::pow(Integer(10), i.scale);
    const Integer side = Integer(1) << level;
    return {std::move(kind), std::move(c), iterations, std::move(paint), std::move(escape), level,
            floorDiv((r.numerator + 2 * tenR) * side, 4 * tenR), floorDiv((2 * tenI - i.numerator) * side, 4 * tenI)};
}

// The re and im of a location's file.
std::pair<std::string, std::string> location(const std::string &name)
{
    std::ifstream file(std::string(MORAVEL_LOCATIONS_DIR) + "/" + name);
    std::string line, re, im;
    while (std::getline(file, line)) {
        if (line.starts_with("re = "))
            re = line.substr(5);
        if (line.starts_with("im = "))
            im = line.substr(5);
    }
    return {re, im};
}

std::vector<DeepCase> cases()
{
    const auto [re1000, im1000] = location("e1000.txt");
    const auto [re1086, im1086] = location("e1086.txt");
    std::vector<DeepCase> all;
    for (const int level : {47, 100, 1000, 3400, 11000}) {
        const Integer last = (Integer(1) << level) - 1;
        const Integer middle = Integer(1) << (level - 1);
        // Deep in the needle's neighbourhood and the e1000 / e1086 locations, where there is detail.
        const bool e1086 = level > 3000;
        all.push_back(over("mandelbrot2", "0,0", 1200, "1,3,7", "4", level, e1086 ? re1086 : re1000,
                           e1086 ? im1086 : im1000));
        all.push_back(over("mandelbrot2", "0,0", 300, "grey", "2", level, "-0.7436438870371587", "0.1318259042053119"));
        all.push_back({"mandelbrot3", "0,0", 300, "2,5,1", "4", level, middle - 1, middle});
        all.push_back(over("mandelbrot3", "0,0", 200, "grey", "2", level, "-0.4", "0.755"));
        all.push_back({"julia", "0.104945,0.788569", 300, "grey", "2", level, last, 0});
        all.push_back(over("julia", "-0.5,0.25", 250, "1,1,10", "4", level, "0.26", "-0.61"));
    }
    return all;
}

TEST(DeepTilesEqualRenders, EveryDeepTileIsTheFileMoravelRenderWrites)
{
    ServeProcess server({"--threads", "4", "--quiet"});
    for (const DeepCase &t : cases()) {
        const RenderOutput expected = renderReference(renderArguments(t));
        ASSERT_TRUE(expected.written) << tilePath(t).substr(0, 200) << ": " << expected.error;
        const HttpAnswer answer = httpGet(server.port(), tilePath(t));
        ASSERT_EQ(answer.status, 200) << tilePath(t).substr(0, 200) << ": " << answer.body;
        EXPECT_EQ(answer.header("content-type"), "image/png");
        EXPECT_TRUE(answer.body == expected.png) << tilePath(t).substr(0, 200) << ": " << answer.body.size()
                                                 << " bytes against " << expected.png.size();
    }
}

// The value of a counter in /metrics.
double metric(std::uint16_t port, const std::string &name)
{
    const std::string text = httpGet(port, "/metrics").body;
    const std::size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 2));
}

TEST(DeepTilesEqualRenders, TilesUnderOneCellShareOneOrbitComputation)
{
    ServeProcess server({"--threads", "4", "--quiet"});
    const auto [re, im] = location("e1000.txt");
    const DeepCase first = over("mandelbrot2", "0,0", 2000, "grey", "4", 1001, re, im);
    DeepCase neighbour = first;
    neighbour.x ^= 1;  // the other half of the same cell of level 1000, and of 996
    const DeepCase deeper = over("mandelbrot2", "0,0", 2000, "grey", "4", 1003, re, im);  // two levels down, the same cell
    DeepCase elsewhere = first;
    elsewhere.x += Integer(1) << 8;  // another cell of level 996
    EXPECT_EQ(metric(server.port(), "moravel_orbit_computations_total"), 0);
    for (const DeepCase *t : {&first, static_cast<const DeepCase *>(&neighbour), &deeper})
        ASSERT_EQ(httpGet(server.port(), tilePath(*t)).status, 200) << tilePath(*t).substr(0, 200);
    EXPECT_EQ(metric(server.port(), "moravel_orbit_computations_total"), 1);
    EXPECT_EQ(metric(server.port(), "moravel_orbit_cache_hits_total"), 2);
    ASSERT_EQ(httpGet(server.port(), tilePath(elsewhere)).status, 200);
    EXPECT_EQ(metric(server.port(), "moravel_orbit_computations_total"), 2);
    // Each is still the file moravel-render writes for its own description.
    for (const DeepCase *t : {static_cast<const DeepCase *>(&neighbour), &deeper, static_cast<const DeepCase *>(&elsewhere)})
        EXPECT_TRUE(httpGet(server.port(), tilePath(*t)).body == renderReference(renderArguments(*t)).png);
}

TEST(DeepTilesEqualRenders, ArithmeticErrorsAndRefusedBoundsAreSaid)
{
    ServeProcess server({"--threads", "2", "--quiet"});
    const HttpAnswer zero = httpGet(server.port(), "/v1/deep/4/mandelbrot2/0/0,0/grey/60/0/0.png");
    EXPECT_EQ(zero.status, 422);
    EXPECT_EQ(zero.body, renderReference(renderArguments({"mandelbrot2", "0,0", 0, "grey", "4", 60, 0, 0})).error + "\n");
    const HttpAnswer bound = httpGet(server.port(), "/v1/deep/0/mandelbrot2/10/0,0/grey/60/0/0.png");
    EXPECT_EQ(bound.status, 400);
    EXPECT_NE(bound.body.find("escape bound"), std::string::npos) << bound.body;
}

} // namespace
} // namespace moravel::test
