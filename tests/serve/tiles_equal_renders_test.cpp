// Every tile the real server sends is the file the real moravel-render
// writes for the tile's rectangle at 256 x 256, byte for byte: the three
// kinds, grey and painted, levels 0 to the deepest, tiles at the edges of
// their level and over the sets' boundaries, where the detail is.

#include "serve_process.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

struct TileCase {
    std::string kind;
    std::string c;        // RE,IM
    int iterations;
    std::string paint;    // grey or R,G,B
    int level;
    std::int64_t x, y;
};

// The real text of -2 + 4 index / 2^level (top: 2 - ...), worked out apart
// from the server: exact in a double, printed with every digit it needs.
std::string edgeText(std::int64_t index, int level, bool fromTop)
{
    const double value = fromTop ? 2 - std::ldexp(double(index) * 4, -level) : -2 + std::ldexp(double(index) * 4, -level);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::vector<std::string> renderArguments(const TileCase &t)
{
    const std::size_t comma = t.c.find(',');
    std::vector<std::string> arguments{"--kind", t.kind, "--c", t.c.substr(0, comma), t.c.substr(comma + 1),
                                       "--iterations", std::to_string(t.iterations),
                                       "--view", edgeText(t.x, t.level, false), edgeText(t.x + 1, t.level, false),
                                       edgeText(t.y + 1, t.level, true), edgeText(t.y, t.level, true),
                                       "--size", "256x256"};
    const std::vector<std::string> paint = paintArguments(t.paint);
    arguments.insert(arguments.end(), paint.begin(), paint.end());
    return arguments;
}

std::string tilePath(const TileCase &t)
{
    return "/v1/" + t.kind + "/" + std::to_string(t.iterations) + "/" + t.c + "/" + t.paint + "/"
           + std::to_string(t.level) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png";
}

// The tile of a level that holds the point (re, im).
TileCase over(std::string kind, std::string c, int iterations, std::string paint, int level, double re, double im)
{
    const double side = std::ldexp(4.0, -level);
    return {std::move(kind), std::move(c), iterations, std::move(paint), level,
            std::int64_t(std::floor((re + 2) / side)), std::int64_t(std::floor((2 - im) / side))};
}

std::vector<TileCase> cases()
{
    std::vector<TileCase> all;
    const std::int64_t last46 = (std::int64_t(1) << 46) - 1;
    for (const std::string paint : {"grey", "1,3,7"}) {
        for (const std::string kind : {"julia", "mandelbrot2", "mandelbrot3"}) {
            const std::string c = kind == "julia" ? "0.104945,0.788569" : "0,0";
            // The whole square, and the corners and middles of levels.
            all.push_back({kind, c, 150, paint, 0, 0, 0});
            for (const int level : {1, 3, 20, 46}) {
                const std::int64_t last = (std::int64_t(1) << level) - 1;
                all.push_back({kind, c, 150, paint, level, 0, 0});
                all.push_back({kind, c, 150, paint, level, last, last});
                all.push_back({kind, c, 150, paint, level, last, 0});
                all.push_back({kind, c, 150, paint, level, 0, last});
            }
            all.push_back({kind, c, 150, paint, 46, last46 / 2, last46 / 2 + 1});
        }
        // c infinite, as a real reads "inf" or overflows: moravel-render draws it.
        all.push_back({"julia", "inf,0", 150, paint, 0, 0, 0});
        all.push_back({"julia", "1e999,-1e999", 150, paint, 1, 1, 0});
        all.push_back({"mandelbrot3", "-inf,0", 150, paint, 2, 1, 2});
        // Over the boundaries, down to the deepest level.
        for (const int level : {2, 9, 17, 30, 45, 46}) {
            all.push_back(over("mandelbrot2", "0,0", 400, paint, level, -0.7436438870371587, 0.1318259042053119));
            all.push_back(over("mandelbrot3", "0,0", 300, paint, level, -0.4, 0.755));
            all.push_back(over("julia", "0.104945,0.788569", 300, paint, level, 0.26, -0.61));
        }
    }
    return all;
}

TEST(TilesEqualRenders, EveryTileIsTheFileMoravelRenderWrites)
{
    ServeProcess server({"--threads", "4", "--quiet"});
    for (const TileCase &t : cases()) {
        const RenderOutput expected = renderReference(renderArguments(t));
        ASSERT_TRUE(expected.written) << tilePath(t) << ": " << expected.error;
        const HttpAnswer answer = httpGet(server.port(), tilePath(t));
        ASSERT_EQ(answer.status, 200) << tilePath(t) << ": " << answer.body;
        EXPECT_EQ(answer.header("content-type"), "image/png");
        EXPECT_TRUE(answer.body == expected.png) << tilePath(t) << ": " << answer.body.size() << " bytes against "
                                                 << expected.png.size();
    }
}

TEST(TilesEqualRenders, ArithmeticErrorsAreTheRenderersMessage)
{
    ServeProcess server({"--threads", "2", "--quiet"});
    const TileCase faults[] = {
        {"mandelbrot2", "0,0", 150, "1e300,1,1", 0, 0, 0},  // the paint overflows
        {"mandelbrot3", "0,0", 150, "1,nan,1", 1, 0, 1},    // and is not a number
        {"julia", "0,0", 0, "grey", 2, 1, 1},                // no iterations: a grey level of 0 / 0
        {"julia", "nan,0", 150, "grey", 0, 0, 0},            // c is not a number
        {"julia", "0,-nan", 150, "1,3,7", 1, 1, 1},
    };
    for (const TileCase &t : faults) {
        const RenderOutput expected = renderReference(renderArguments(t));
        ASSERT_FALSE(expected.written) << tilePath(t);
        ASSERT_FALSE(expected.error.empty());
        const HttpAnswer answer = httpGet(server.port(), tilePath(t));
        EXPECT_EQ(answer.status, 422) << tilePath(t);
        EXPECT_EQ(answer.body, expected.error + "\n") << tilePath(t);
    }
    // And the server goes on.
    EXPECT_EQ(httpGet(server.port(), "/healthz").status, 200);
}

} // namespace
} // namespace moravel::test
