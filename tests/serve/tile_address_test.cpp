// The tiles' paths, bounds and deepest level, against hand calculations.

#include "serve/request_route.h"
#include "serve/tile_address.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace moravel::serve {
namespace {

// Checks how request paths become tiles, and how tiles become bounds and cache keys, against
// values worked out by hand. The tests take a path through parseTilePath, or a method and target
// through routeRequest, then compare the fields, the canonical text or the refusal status that
// comes back. Tables of cases drive the larger tests, and each failure prints the path it
// concerns. Ordinary tiles, with decimal X and Y down to level 46, come first; deep tiles, with
// hexadecimal X and Y down to level 15000, follow in the second half. The tests share no state
// beyond this constant limit of 5000 iterations.
const TileLimits kLimits{5000};

// Y counts downwards from im = 2 while X counts to the right from re = -2. Tile 2/1/3 shows both:
// re runs from -2 + 4/4 = -1 to 0, and im from 2 - 16/4 = -2 to -1.
TEST(TileAddress, BoundsAreTheDyadicSquaresOfTheLevel)
{
    // re -2 + 4X/2^L .. -2 + 4(X+1)/2^L, im 2 - 4(Y+1)/2^L .. 2 - 4Y/2^L, worked out by hand.
    struct Case {
        std::int32_t level;
        std::int64_t x, y;
        double reMin, reMax, imMin, imMax;
    };
    const double tiny = std::ldexp(1.0, -44);  // 4 / 2^46
    const Case cases[] = {
        {0, 0, 0, -2, 2, -2, 2},
        {1, 1, 0, 0, 2, 0, 2},
        {1, 0, 1, -2, 0, -2, 0},
        {2, 1, 3, -1, 0, -2, -1},
        {3, 5, 2, 0.5, 1, 0.5, 1},
        {46, 0, 0, -2, -2 + tiny, 2 - tiny, 2},
        {46, (std::int64_t(1) << 46) - 1, (std::int64_t(1) << 46) - 1, 2 - tiny, 2, -2, -2 + tiny},
        {46, std::int64_t(1) << 45, std::int64_t(1) << 45, 0, tiny, -tiny, 0},
    };
    // The comparisons are exact, without a tolerance, because every expected bound is a multiple
    // of a power of two that a double holds without rounding. Even 2 - 2^-44 fits, so a bound off
    // by one unit in the last place fails.
    for (const Case &c : cases) {
        TileAddress tile;
        tile.level = c.level;
        tile.x = c.x;
        tile.y = c.y;
        const PictureParams p = tilePicture(tile);
        EXPECT_EQ(p.re_min, c.reMin) << c.level << "/" << c.x << "/" << c.y;
        EXPECT_EQ(p.re_max, c.reMax) << c.level << "/" << c.x << "/" << c.y;
        EXPECT_EQ(p.im_min, c.imMin) << c.level << "/" << c.x << "/" << c.y;
        EXPECT_EQ(p.im_max, c.imMax) << c.level << "/" << c.x << "/" << c.y;
        EXPECT_EQ(p.width, 256);
        EXPECT_EQ(p.height, 256);
    }
}

TEST(TileAddress, DeepestLevelIsWhereColumnsAreTheNearestDistinctReals)
{
    // At level L the columns are 4 / 2^L / 256 = 2^-(L+6) apart. Reals in
    // [1, 2) are 2^-52 apart, so at level 46 every column is the next real;
    // at 47 the step is half of that, and -2 + 2^-53 rounds back to -2
    // (a tie, to the even -2): the edge tiles' columns collapse.
    EXPECT_TRUE(levelHasDistinctCoordinates(46));
    // Both sides of the limit are pinned, so a change that moves it either way fails here. The
    // settings text and the highest level that the path tests accept rest on the same 46.
    EXPECT_FALSE(levelHasDistinctCoordinates(47));
    EXPECT_EQ(deepestTileLevel(), 46);
}

// The segments are kind, iterations, c, paint, level, X and Y, in that order. The numbers may be
// written in several ways, and the canonical text must not depend on which was used.
TEST(TileAddress, PathsNameTilesWithReadersOfTheCommandLine)
{
    // -0x1p-3 is a hexadecimal float, -1 times 2^-3 = -0.125, and 1e1 is 10, so this one path
    // covers the hexadecimal, decimal and exponent forms.
    const auto parsed = parseTilePath("/v1/julia/250/0.104945,-0x1p-3/1,2.5,1e1/3/7/0.png", kLimits);
    ASSERT_TRUE(std::holds_alternative<TileAddress>(parsed));
    const TileAddress &tile = std::get<TileAddress>(parsed);
    EXPECT_EQ(tile.kind, kJulia);
    EXPECT_EQ(tile.iterations, 250);
    EXPECT_EQ(tile.re_c, 0.104945);
    EXPECT_EQ(tile.im_c, -0.125);
    // This must be an ASSERT: the lines below dereference paint, which is empty for a grey tile.
    ASSERT_TRUE(tile.paint);
    EXPECT_EQ(tile.paint->red, 1);
    EXPECT_EQ(tile.paint->green, 2.5);
    EXPECT_EQ(tile.paint->blue, 10);
    EXPECT_EQ(tile.level, 3);
    EXPECT_EQ(tile.x, 7);
    EXPECT_EQ(tile.y, 0);
    // One text whatever the spelling of the numbers.
    EXPECT_EQ(canonicalTileText(tile), "julia/250/0.104945,-0.125/1,2.5,10/3/7/0");
    // The same tile as above with a plus sign, an exponent, a missing leading zero, trailing zeros
    // and padded integers. If any of these spellings reached the canonical text, one picture would
    // have two keys.
    const auto other = parseTilePath("/v1/julia/+250/1.04945e-1,-.125/1.0,2.50,10/03/7/00.png", kLimits);
    ASSERT_TRUE(std::holds_alternative<TileAddress>(other));
    EXPECT_EQ(canonicalTileText(std::get<TileAddress>(other)), canonicalTileText(tile));

    // Two limits are met exactly here: 5000 iterations is the most that kLimits allows, and
    // 70368744177663 is 2^46 - 1, the last column of level 46.
    const auto grey = parseTilePath("/v1/mandelbrot3/5000/0,0/grey/46/70368744177663/0.png", kLimits);
    ASSERT_TRUE(std::holds_alternative<TileAddress>(grey));
    EXPECT_FALSE(std::get<TileAddress>(grey).paint);
    EXPECT_EQ(std::get<TileAddress>(grey).x, (std::int64_t(1) << 46) - 1);
}

TEST(TileAddress, XAndYAreReadAsTheLevelIs)
{
    // A sign and leading zeros, of any number, as the level takes them.
    struct Case {
        std::string x, y;
        std::int64_t expectedX, expectedY;
    };
    // Forty zeros are more digits than a 64-bit integer can have, so a reader that judges a number
    // by its length instead of its value would refuse these paths.
    const std::string zeros(40, '0');
    const Case cases[] = {
        {"+2", "+0", 2, 0},
        {"02", "0003", 2, 3},
        {"-0", "+000", 0, 0},
        {zeros + "70368744177663", zeros + "1", (std::int64_t(1) << 46) - 1, 1},
    };
    for (const Case &c : cases) {
        // The level is written +046, so each case also shows a sign and a leading zero in the
        // level itself.
        const std::string path = "/v1/mandelbrot2/100/0,0/grey/+046/" + c.x + "/" + c.y + ".png";
        const auto parsed = parseTilePath(path, kLimits);
        ASSERT_TRUE(std::holds_alternative<TileAddress>(parsed)) << path;
        EXPECT_EQ(std::get<TileAddress>(parsed).level, 46);
        EXPECT_EQ(std::get<TileAddress>(parsed).x, c.expectedX) << path;
        EXPECT_EQ(std::get<TileAddress>(parsed).y, c.expectedY) << path;
    }
}

// 1e999 is beyond the range of a double and reads as infinity, so it gets the same text as inf
// would. The key writes a NaN with its payload, nan(0x0).
TEST(TileAddress, CIsWhatTheRendererReads)
{
    // Infinite and NaN c are tiles like any other: moravel-render draws
    // the first and names the arithmetic error of the second.
    struct Case {
        std::string c;
        std::string key;
    };
    const Case cases[] = {
        {"inf,0", "julia/100/inf,0/grey/0/0/0"},
        {"1e999,-1e999", "julia/100/inf,-inf/grey/0/0/0"},
        {"-INFINITY,0", "julia/100/-inf,0/grey/0/0/0"},
        {"nan,0", "julia/100/nan(0x0),0/grey/0/0/0"},
    };
    // Left empty, since a tile path is recognised by its form and needs no page to be registered.
    PageFiles pages;
    for (const Case &c : cases) {
        const Route route = routeRequest("GET", "/v1/julia/100/" + c.c + "/grey/0/0/0.png", pages, kLimits);
        EXPECT_EQ(route.kind, Route::Kind::Tile) << c.c << ": " << route.message;
        EXPECT_EQ(route.tileKey, c.key);
    }
}

// What every request that names no tile or page gets.
TEST(RequestRoute, BadRequestsGetTheirStatus)
{
    PageFiles pages;
    pages.add("/", pageFile("text/html", "page"));
    pages.add("/explore/explore.js", pageFile("text/javascript", "js"));
    struct Case {
        const char *method;
        std::string target;
        int status;
    };
    // The statuses follow a pattern. A path of the wrong shape or with an unknown kind gets 404,
    // and a segment that cannot be read, or too many iterations, gets 400. A readable level, X or
    // Y that lies too high gets 404, even at 2^63 = 9223372036854775808, which no signed 64-bit
    // integer holds; a negative one gets 400. OPTIONS * gets 405 but GET * gets 400, so the method
    // counts before the form of the target. The NUL case passes its length, 24, because a string
    // built without it would end at the NUL and name the real page.
    const Case cases[] = {
        {"GET", "/nothing", 404},
        {"GET", "/v1", 404},
        {"GET", "/v1/", 404},
        {"GET", "/v1/julia/100/0,0/grey/0/0", 404},                // too short
        {"GET", "/v1/julia/100/0,0/grey/0/0/0.png/more", 404},     // too long
        {"GET", "/v1/newton/100/0,0/grey/0/0/0.png", 404},         // unknown kind
        {"GET", "/v1/julia/100/0,0/grey/0/0/0.jpg", 404},
        {"GET", "/v1/julia/many/0,0/grey/0/0/0.png", 400},         // not a number
        {"GET", "/v1/julia/1.5/0,0/grey/0/0/0.png", 400},
        {"GET", "/v1/julia/5001/0,0/grey/0/0/0.png", 400},         // above --max-iterations
        {"GET", "/v1/julia/99999999999/0,0/grey/0/0/0.png", 400},
        {"GET", "/v1/julia/100/0/grey/0/0/0.png", 400},            // one real
        {"GET", "/v1/julia/100/0,0,0/grey/0/0/0.png", 400},        // three
        {"GET", "/v1/julia/100/0x,0/grey/0/0/0.png", 400},
        {"GET", "/v1/julia/100/0,0/gray/0/0/0.png", 400},          // paint
        {"GET", "/v1/julia/100/0,0/1,2/0/0/0.png", 400},
        {"GET", "/v1/julia/100/0,0/1,2,3,4/0/0/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/-1/0/0.png", 400},         // levels out of range
        {"GET", "/v1/julia/100/0,0/grey/47/0/0.png", 404},
        {"GET", "/v1/julia/100/0,0/grey/x/0/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/4/0.png", 404},          // X or Y outside the level
        {"GET", "/v1/julia/100/0,0/grey/2/0/4.png", 404},
        {"GET", "/v1/julia/100/0,0/grey/2/-1/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/0/-0001.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/+-1/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/+/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2//0.png", 400},           // no X
        {"GET", "/v1/julia/100/0,0/grey/2/1e0/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/0x1/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/2/ 1/0.png", 400},
        {"GET", "/v1/julia/100/0,0/grey/46/70368744177664/0.png", 404},
        {"GET", "/v1/julia/100/0,0/grey/46/0/070368744177664.png", 404},
        {"GET", "/v1/julia/100/0,0/grey/2/0/99999999999999999999.png", 404},  // beyond the level, however long
        {"GET", "/v1/julia/100/0,0/grey/2/0/1000000000000000000.png", 404},
        {"GET", "/v1/julia/100/0,0/grey/2/0/9223372036854775808.png", 404},
        {"POST", "/", 405},                                        // methods
        {"PUT", "/v1/julia/100/0,0/grey/0/0/0.png", 405},
        {"DELETE", "/", 405},
        {"OPTIONS", "*", 405},
        {"GET", std::string("/") + std::string(kMaxTargetLength, 'a'), 414},   // too long
        {"GET", "http://example.org/", 400},                       // not a path
        {"GET", "*", 400},
        {"GET", "/../../etc/passwd", 404},                         // nothing reaches the file system
        {"GET", "/explore/../../../etc/passwd", 404},
        {"GET", "/explore/%2e%2e/%2e%2e/etc/passwd", 404},
        {"GET", "/explore/..%2f..%2fetc%2fpasswd", 404},
        {"GET", "//etc/passwd", 404},
        {"GET", "/etc/passwd", 404},
        {"GET", "/explore//explore.js", 404},
        {"GET", std::string("/explore/explore.js\0.png", 24), 400},  // NUL
        {"GET", "/explore/explore.js%00", 404},
        {"GET", "/with space", 400},
        {"GET", "/\x7f", 400},
    };
    for (const Case &c : cases) {
        const Route route = routeRequest(c.method, c.target, pages, kLimits);
        // The kind is checked as well as the status, so a target that is wrongly taken for a page,
        // a tile or a redirect fails even if its status happens to match.
        EXPECT_EQ(route.kind, Route::Kind::Refused) << c.method << " " << c.target;
        EXPECT_EQ(route.status, c.status) << c.method << " " << c.target;
        EXPECT_FALSE(route.message.empty()) << c.target;
        EXPECT_EQ(route.message.find('\n'), std::string::npos) << c.target;
    }
}

// Pages are found by their exact path once the query is cut off, and HEAD is routed as GET is.
TEST(RequestRoute, KnownPathsGoWhereTheyBelong)
{
    PageFiles pages;
    pages.add("/", pageFile("text/html", "page"));
    pages.add("/explore/explore.js", pageFile("text/javascript", "js"));
    EXPECT_EQ(routeRequest("GET", "/", pages, kLimits).page->bytes, "page");
    EXPECT_EQ(routeRequest("HEAD", "/?view=1", pages, kLimits).page->bytes, "page");
    EXPECT_EQ(routeRequest("GET", "/explore/explore.js", pages, kLimits).page->bytes, "js");
    EXPECT_EQ(routeRequest("GET", "/healthz", pages, kLimits).kind, Route::Kind::Health);
    EXPECT_EQ(routeRequest("GET", "/metrics", pages, kLimits).kind, Route::Kind::Metrics);
    EXPECT_EQ(routeRequest("GET", "/v1/settings.json", pages, kLimits).kind, Route::Kind::Settings);
    // The query must not reach the key: otherwise each new query string would make the same tile
    // look like another one.
    const Route tile = routeRequest("GET", "/v1/mandelbrot2/100/0,0/grey/1/1/0.png?x=1", pages, kLimits);
    EXPECT_EQ(tile.kind, Route::Kind::Tile);
    EXPECT_EQ(tile.tileKey, "mandelbrot2/100/0,0/grey/1/1/0");
    // The whole text is compared, so the order of the fields and the final newline count too. Only
    // maxIterations varies with the limits passed in; 46 is the value deepestTileLevel gives.
    EXPECT_EQ(settingsJson(kLimits), "{\"tileSize\":256,\"deepestLevel\":46,\"deepestDeepLevel\":15000,\"maxIterations\":5000}\n");
}

} // namespace
} // namespace moravel::serve

namespace moravel::serve {
namespace {

// A deep path puts "deep" and a bound before the kind, and writes X and Y in lower-case
// hexadecimal. Level, X and Y have a single accepted spelling, so a leading zero, a sign or an
// upper-case digit gets 404, where an ordinary tile's path would allow the zero or the plus.
TEST(DeepTileAddress, EachDeepTileHasOnePath)
{
    const TileLimits limits{5000};
    struct Case {
        std::string path;
        int status;  // 0: a tile
    };
    const std::string x15000 = "f" + std::string(3749, '0');  // below 2^15000: 3750 digits, the first of 4 bits
    // Limits are tried from both sides. At level 5 there are 32 columns, so 1f (31) is a tile and
    // 20 (32) is not. The bound may equal 2^128, but the next double above it is refused. An
    // infinite c, accepted for an ordinary Julia tile, is refused here.
    const Case cases[] = {
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/0/0/0.png", 0},
        {"/v1/deep/2/julia/100/0.25,0/1,2,3/47/7fffffffffff/0.png", 0},  // 2^47 - 1
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/47/800000000000/0.png", 404},  // 2^47
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/5/1f/1f.png", 0},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/5/20/0.png", 404},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/15000/" + x15000 + "/" + x15000 + ".png", 0},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/15001/0/0.png", 404},          // below the deepest
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/60/0a/0.png", 404},            // a leading zero
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/60/A/0.png", 404},             // upper case
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/060/a/0.png", 404},            // the level too
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/+60/a/0.png", 404},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/60/-a/0.png", 404},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/60/a/0", 404},
        {"/v1/deep/4/mandelbrot2/100/0,0/grey/60/a.png", 404},               // too short
        {"/v1/deep/0/mandelbrot2/100/0,0/grey/60/a/0.png", 400},             // the bound above 0
        {"/v1/deep/-1/mandelbrot2/100/0,0/grey/60/a/0.png", 400},
        {"/v1/deep/inf/mandelbrot2/100/0,0/grey/60/a/0.png", 400},
        {"/v1/deep/nan/mandelbrot2/100/0,0/grey/60/a/0.png", 400},
        {"/v1/deep/3.4028236692093854e38/mandelbrot2/100/0,0/grey/60/a/0.png", 400},  // above 2^128
        {"/v1/deep/3.402823669209385e38/mandelbrot2/100/0,0/grey/60/a/0.png", 0},  // 2^128
        {"/v1/deep/four/mandelbrot2/100/0,0/grey/60/a/0.png", 400},
        {"/v1/deep/4/julia/100/inf,0/grey/60/a/0.png", 400},                 // a deep Julia set's c
        {"/v1/deep/4/julia/100/0,4.611686018427388e18/grey/60/a/0.png", 400},  // 2^62
        {"/v1/deep/4/mandelbrot2/5001/0,0/grey/60/a/0.png", 400},
        {"/v1/deep/4/newton/100/0,0/grey/60/a/0.png", 404},
    };
    // Messages show only the first 80 characters of a path, since those of level 15000 run to more
    // than 7500.
    for (const Case &c : cases) {
        const auto parsed = parseTilePath(c.path, limits);
        if (c.status == 0) {
            // The refusal's message is read only when the assertion fails, because gtest evaluates
            // what is streamed after it in the failing branch alone. On success the variant holds
            // no PathRefusal, and std::get would throw.
            ASSERT_TRUE(std::holds_alternative<TileAddress>(parsed)) << c.path.substr(0, 80) << ": "
                                                                     << std::get<PathRefusal>(parsed).message;
            EXPECT_TRUE(std::get<TileAddress>(parsed).deep.has_value());
        } else {
            ASSERT_TRUE(std::holds_alternative<PathRefusal>(parsed)) << c.path.substr(0, 80);
            EXPECT_EQ(std::get<PathRefusal>(parsed).status, c.status) << c.path.substr(0, 80);
        }
    }
    // The longest path of the deepest level still fits a request line of 8 KiB.
    const std::string longest = "/v1/deep/3.4028236692093837e+38/mandelbrot2/99999/-2.2250738585072014e-308,"
                                "-2.2250738585072014e-308/-2.2250738585072014e-308,-2.2250738585072014e-308,"
                                "-2.2250738585072014e-308/15000/" + x15000 + "/" + x15000 + ".png";
    EXPECT_LE(longest.size(), kMaxTargetLength);
    EXPECT_LE(("GET " + longest + " HTTP/1.1\r\n").size(), 8192u);
}

// Level, X and Y have one spelling already, so what can differ is the bound, the iterations, c and
// the paint. A path that spells one of these differently is answered with a redirect instead of a
// tile.
TEST(DeepTileAddress, OtherSpellingsOfADeepTileAreMovedToItsOnePath)
{
    PageFiles pages;
    const TileLimits limits{5000};
    struct Case {
        std::string path;
        std::string onePath;  // empty: it is the one path
    };
    // 1ff is 511 = 2^9 - 1, the last column of level 9, and a is row 10.
    const std::string tail = "/9/1ff/a.png";
    // Where the two forms tie, the fixed one wins: 0.001 and 1e-03 both take five characters, so
    // 0.001 stays, while 0.0001 is longer than 1e-04 and gives way. Zero keeps its sign, so 0 and
    // -0 are different paths and neither is moved to the other.
    const Case cases[] = {
        {"/v1/deep/4/julia/100/0.5,-0.25/grey" + tail, ""},
        {"/v1/deep/4.0/julia/100/0.5,-0.25/grey" + tail, "/v1/deep/4/julia/100/0.5,-0.25/grey" + tail},
        {"/v1/deep/4e0/julia/+100/5e-1,-.25/grey" + tail, "/v1/deep/4/julia/100/0.5,-0.25/grey" + tail},
        {"/v1/deep/0x1p2/julia/0100/0.5,-0.25/grey" + tail, "/v1/deep/4/julia/100/0.5,-0.25/grey" + tail},
        // The shortest text that reads back, fixed when no longer: 1e+05, 1e-04, 0.001.
        {"/v1/deep/100000/mandelbrot2/100/0,0/0.0001,0.001,1e21" + tail,
         "/v1/deep/1e+05/mandelbrot2/100/0,0/1e-04,0.001,1e+21" + tail},
        {"/v1/deep/1e+05/mandelbrot2/100/0,0/1e-04,0.001,1e+21" + tail, ""},
        {"/v1/deep/2/mandelbrot2/100/0,0/123456789012345678901,1,1" + tail,
         "/v1/deep/2/mandelbrot2/100/0,0/123456789012345683968,1,1" + tail},  // the double's exact digits
        {"/v1/deep/2/mandelbrot2/100/0.0,-0/grey" + tail, "/v1/deep/2/mandelbrot2/100/0,-0/grey" + tail},
        {"/v1/deep/2/mandelbrot2/100/0,-0/grey" + tail, ""},
        {"/v1/deep/2/mandelbrot2/100/0,0/nan,-NaN,INF" + tail, "/v1/deep/2/mandelbrot2/100/0,0/nan(0x0),-nan(0x0),inf" + tail},
        {"/v1/deep/2/mandelbrot2/100/0,0/nan(0x0),-nan(0x0),inf" + tail, ""},
    };
    for (const Case &c : cases) {
        // The query is there to show that it neither causes a redirect nor appears in the
        // location, which is compared without it below.
        const Route route = routeRequest("GET", c.path + "?x=1", pages, limits);
        if (c.onePath.empty()) {
            EXPECT_EQ(route.kind, Route::Kind::Tile) << c.path << ": " << route.message;
            // The key is the one path without its prefix and suffix, so a change to how keys are
            // written also changes which deep paths are accepted unmoved.
            EXPECT_EQ("/v1/" + route.tileKey + ".png", c.path);
            continue;
        }
        ASSERT_EQ(route.kind, Route::Kind::Moved) << c.path << ": " << route.message;
        EXPECT_EQ(route.location, c.onePath);
        EXPECT_EQ(route.message, "this tile's path is " + c.onePath);
        // Following the location must end at a tile in one step. If the text written for a number
        // did not read back to itself, clients would be redirected again and again.
        const Route there = routeRequest("GET", route.location, pages, limits);
        EXPECT_EQ(there.kind, Route::Kind::Tile) << route.location;
    }
    // Tiles of the exact arithmetic keep every spelling, as they always have.
    EXPECT_EQ(routeRequest("GET", "/v1/julia/+100/5e-1,0/grey/1/01/0.png", pages, limits).kind, Route::Kind::Tile);
}

TEST(DeepTileAddress, TheKeyTellsDeepTilesFromExactOnesAndBoundsApart)
{
    const TileLimits limits{5000};
    // For a refused path std::get throws std::bad_variant_access, so a mistyped path fails the
    // test instead of yielding a key to compare.
    const auto key = [&](const std::string &path) { return canonicalTileText(std::get<TileAddress>(parseTilePath(path, limits))); };
    EXPECT_EQ(key("/v1/deep/4.0/julia/100/0.5,0/grey/9/1ff/a.png"), "deep/4/julia/100/0.5,0/grey/9/1ff/a");
    EXPECT_EQ(key("/v1/deep/4/julia/100/5e-1,0/grey/9/1ff/a.png"), key("/v1/deep/4e0/julia/100/0.5,0/grey/9/1ff/a.png"));
    // Both paths name the same square, as a in hexadecimal is 10 in decimal, yet the keys must
    // differ: a shared one would let a deep picture be served for an exact one. The next line asks
    // the same of two bounds, 2 and 4, for one tile.
    EXPECT_NE(key("/v1/deep/2/julia/100/0.5,0/grey/9/1/a.png"), key("/v1/julia/100/0.5,0/grey/9/1/10.png"));
    EXPECT_NE(key("/v1/deep/2/julia/100/0.5,0/grey/9/1/a.png"), key("/v1/deep/4/julia/100/0.5,0/grey/9/1/a.png"));
}

} // namespace
} // namespace moravel::serve
