// The pairs of a poster's page read back: from the page viewerPageHtml
// writes, and from pages edited by hand or by other tools, whose <meta>
// elements come in any order, with their attributes in any order and
// quoting. The expected pairs are written out by hand.

#include "formats/viewer_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravel {
namespace {

// Reads the name and content pairs of <meta> elements out of HTML and compares them with lists
// written by hand. The first test goes the whole way round: it fills a ViewerPage, has
// viewerPageHtml write it and reads the pairs back in the order they were given. The second feeds
// the reader short snippets that the writer did not produce, to fix what counts as a pair and what
// survives when a page breaks off.
TEST(ViewerPageMetadata, ReadsBackThePairsOfTheWrittenPage)
{
    ViewerPage page;
    page.title = "poster <1>";
    page.pyramidName = "poster";
    page.descriptor = deepZoomDescriptor(300, 200, TileFormat::Png);
    page.viewerFolder = "poster_files/viewer";
    // The third pair has quotes in its key and markup characters in its value, so it comes back
    // whole only if the writer escapes both and the reader undoes it.
    page.metadata = {{"moravel.version", "1"}, {"moravel.view", "-2 1 -1.5 1.5"}, {"odd \"key\"", "<&'>"}};
    page.parameters = page.metadata;
    page.rerender = {"moravel-render --from 'poster.dzi' -o poster.tif"};
    // The viewport element is the page's own and comes first. The reader does not filter by the
    // "moravel." prefix, so its callers get such pairs too.
    const std::vector<TextEntry> expected{{"viewport", "width=device-width, initial-scale=1"},
                                          {"moravel.version", "1"},
                                          {"moravel.view", "-2 1 -1.5 1.5"},
                                          {"odd \"key\"", "<&'>"}};
    EXPECT_EQ(viewerPageMetadata(viewerPageHtml(page)), expected);
}

TEST(ViewerPageMetadata, FindsThePairsAmongOtherElementsInAnyForm)
{
    // An element counts once it has both a name and a content, even an empty one, and is closed.
    // Escapes are undone a single time: &amp;amp; becomes &amp; and not a bare ampersand. The
    // element's name must be exactly meta, in either case, so "metadata" and "met" yield nothing.
    const struct {
        const char *what;
        std::string html;
        std::vector<TextEntry> pairs;
    } cases[] = {
        {"foreign elements first",
         "<meta charset=\"utf-8\">\n<meta property=\"og:title\" content=\"x\">\n"
         "<meta name=\"description\" lang=\"en\" content=\"A poster\">\n<meta name=\"moravel.kind\" content=\"julia\">",
         {{"description", "A poster"}, {"moravel.kind", "julia"}}},
        {"content before name", "<meta content=\"0 0\" name=\"moravel.c\">", {{"moravel.c", "0 0"}}},
        {"single quotes and none", "<meta name='moravel.c' content='1 \"2\"'><meta name=moravel.kind content=julia>",
         {{"moravel.c", "1 \"2\""}, {"moravel.kind", "julia"}}},
        {"upper case, across lines, self-closing",
         "<META\n  NAME=\"moravel.size\"\n  Content=\"3x2\"\n/>", {{"moravel.size", "3x2"}}},
        {"spaces around the equals sign", "<meta name = \"a\" content= \"b\" >", {{"a", "b"}}},
        {"escaped text", "<meta name=\"k&amp;\" content=\"&lt;&gt;&quot;&#39;&amp;amp;\">", {{"k&", "<>\"'&amp;"}}},
        {"an empty content", "<meta name=\"k\" content=\"\">", {{"k", ""}}},
        {"the first of two names", "<meta name=\"a\" name=\"b\" content=\"c\">", {{"a", "c"}}},
        {"not meta elements", "<metadata name=\"a\" content=\"b\"><metal name=\"c\" content=\"d\"><met name=x content=y>",
         {}},
        {"in a comment", "<!-- <meta name=\"a\" content=\"b\"> --><meta name=\"c\" content=\"d\">", {{"c", "d"}}},
        {"without a name or a content", "<meta name=\"a\"><meta content=\"b\"><meta name=\"c\" content=\"d\">",
         {{"c", "d"}}},
        // Pages that end too soon keep what came before.
        {"an open quote", "<meta name=\"a\" content=\"b\"><meta name=\"c\" content=\"d>", {{"a", "b"}}},
        {"an open element", "<meta name=\"a\" content=\"b\"><meta name=\"c\"", {{"a", "b"}}},
        {"an open comment", "<meta name=\"a\" content=\"b\"><!-- <meta name=\"c\" content=\"d\">", {{"a", "b"}}},
        {"a last '<'", "<meta name=\"a\" content=\"b\"><", {{"a", "b"}}},
        {"a last '<meta'", "<meta", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(viewerPageMetadata(c.html), c.pairs) << c.what;
}

} // namespace
} // namespace moravel
