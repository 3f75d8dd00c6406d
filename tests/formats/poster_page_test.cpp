// What a Deep Zoom poster's page tells of its picture: the parameters it
// shows (no constant for a Mandelbrot set), the commands that render the
// picture and the region on screen, the plane's rectangle the region is
// measured in, and words that a line never breaks. (How it looks in a
// browser: tests/cli/viewer_in_browser.cjs.)

#include "formats/deep_zoom_poster.h"
#include "formats/viewer_page.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

// Hands text pairs to the functions that turn them into a page's parameters, its command lines and
// its plane, and compares the results with values written out by hand. The first test runs one set
// of pairs under two kinds, so that a difference between the results comes from the kind alone.
// The second gives views of its own to the parser of the plane. The last fills a ViewerPage by
// hand and searches the HTML made from it, first with a plane and then, on the same object,
// without one.
std::vector<TextEntry> pairsOf(const char *kind)
{
    return {{"moravel.version", "1"},        {"moravel.kind", kind},         {"moravel.view", "-2 1 -1.5 1.5"},
            {"moravel.c", "0.25 -0.5"},      {"moravel.iterations", "1000"}, {"moravel.size", "42520x30324"},
            {"moravel.paint", "1 1 10"},     {"other", "kept"}};
}

TEST(PosterPage, AMandelbrotSetTellsNoConstant)
{
    // The expected lists fix what happens to the names: "moravel." is dropped, the version pair is
    // left out, and "other", which has no prefix, passes through as it is. The region commands
    // also lack the view, the size and an output file, while the rerender commands carry all
    // three.
    const struct {
        const char *kind;
        std::vector<TextEntry> shown;
        std::vector<std::string> rerender;
        std::vector<std::string> region;
    } cases[] = {
        {"mandelbrot2",
         {{"kind", "mandelbrot2"}, {"view", "-2 1 -1.5 1.5"}, {"iterations", "1000"}, {"size", "42520x30324"},
          {"paint", "1 1 10"}, {"other", "kept"}},
         {"moravel-render --from 'my poster.html' -o 'my poster.png'",
          "moravel-render --kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations 1000 --size 42520x30324 --paint 1 1 10 "
          "--other kept -o 'my poster.png'"},
         {"moravel-render --from 'my poster.html'",
          "moravel-render --kind mandelbrot2 --iterations 1000 --paint 1 1 10 --other kept"}},
        {"julia",
         {{"kind", "julia"}, {"view", "-2 1 -1.5 1.5"}, {"c", "0.25 -0.5"}, {"iterations", "1000"},
          {"size", "42520x30324"}, {"paint", "1 1 10"}, {"other", "kept"}},
         {"moravel-render --from 'my poster.html' -o 'my poster.png'",
          "moravel-render --kind julia --view -2 1 -1.5 1.5 --c 0.25 -0.5 --iterations 1000 --size 42520x30324 "
          "--paint 1 1 10 --other kept -o 'my poster.png'"},
         {"moravel-render --from 'my poster.html'",
          "moravel-render --kind julia --c 0.25 -0.5 --iterations 1000 --paint 1 1 10 --other kept"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<TextEntry> text = pairsOf(c.kind);
        EXPECT_EQ(pageParameters(text), c.shown);
        EXPECT_EQ(rerenderCommands(text, "my poster.html", "my poster.png"), c.rerender);
        EXPECT_EQ(regionCommands(text, "my poster.html"), c.region);
    }
}

TEST(PosterPage, ThePlaneOfAFiniteViewOfFourNumbers)
{
    using Plane = std::optional<std::array<double, 4>>;
    // A plane needs exactly four finite numbers; a trailing space adds no fourth. The doubles are
    // compared exactly, so reading -0.7499999999999999 with fewer digits would turn it into -0.75
    // and fail. 0x1p-1 is hexadecimal notation for 0.5.
    const struct {
        const char *view;
        Plane plane;
    } cases[] = {
        {"-2 1 -1.5 1.5", std::array<double, 4>{-2, 1, -1.5, 1.5}},
        {"-0.75 -0.7499999999999999 1e-300 0x1p-1", std::array<double, 4>{-0.75, -0.7499999999999999, 1e-300, 0.5}},
        {"-2 1 -1.5", std::nullopt},
        {"-2 1 -1.5 ", std::nullopt},
        {"-inf 1 -1.5 1.5", std::nullopt},
        {"-2 1 nan 1.5", std::nullopt},
        {"-2 1 x 1.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(planeOfView({{"moravel.kind", "julia"}, {"moravel.view", c.view}}), c.plane);
    }
    // A missing view gives the same answer as an empty or unreadable one.
    EXPECT_EQ(planeOfView({{"moravel.kind", "julia"}}), std::nullopt);
}

TEST(PosterPage, ThePageCarriesThePlaneAndKeepsWordsWhole)
{
    ViewerPage page;
    page.title = "my poster";
    page.pyramidName = "my poster";
    // No other size is given to the page, so the width 300 and height 200 expected beside the
    // plane's bounds come from this descriptor.
    page.descriptor = deepZoomDescriptor(300, 200, TileFormat::Png);
    page.parameters = {{"view", "-2 1 -1.5 1.5"}};
    page.rerender = {"moravel-render --from 'my poster.html' -o 'my poster.png'"};
    // The last bound differs from the 1.5 in the view parameter, which shows that the script's
    // bounds are taken from here. It must also be printed as 0.1, without a tail of further
    // digits.
    page.plane = std::array<double, 4>{-2, 1, -1.5, 0.1};
    page.regionCommands = {"moravel-render --from 'my poster.html'"};
    page.regionFile = "'my poster-region.png'";
    const std::string html = viewerPageHtml(page);
    // One command appears in two forms: inside the script its apostrophes stay as they are, in the
    // HTML text they become &#39;.
    for (const char *part : {
             "const plane = { bounds: [-2, 1, -1.5, 0.1], width: 300, height: 200 };",
             "const regionCommands = [\"moravel-render --from 'my poster.html'\"];",
             "const regionFile = \"'my poster-region.png'\";",
             "<summary><span class=\"w\">my</span> <span class=\"w\">poster</span></summary>",
             "<td><span class=\"w\">-2</span> <span class=\"w\">1</span> <span class=\"w\">-1.5</span> "
             "<span class=\"w\">1.5</span></td>",
             "<code class=\"rerender\"><span class=\"w\">moravel-render</span> <span class=\"w\">--from</span> "
             "<span class=\"w\">&#39;my</span>",
             "<code class=\"region-command\"></code>",
             "navigatorPosition: \"TOP_RIGHT\"",
         })
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // Without a plane: no region.
    page.plane.reset();
    const std::string without = viewerPageHtml(page);
    EXPECT_NE(without.find("const plane = null;"), std::string::npos);
    EXPECT_EQ(without.find("<code class=\"region-command\">"), std::string::npos);
}

} // namespace
} // namespace moravel
