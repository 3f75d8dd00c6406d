// The small texts of moravel-serve's answers: the comparison of
// If-None-Match with a tile's tag, and the access log's line.

#include "serve/http_fields.h"

#include <gtest/gtest.h>

#include <string_view>

namespace moravel::serve {
namespace {

// Passes literal header and request values straight to two text functions and compares the
// results, with no server or socket involved.
TEST(HttpTexts, IfNoneMatchComparesOpaqueTags)
{
    const std::string_view etag = "\"2.0/julia/100/0,0/grey/0/0/0\"";
    EXPECT_TRUE(noneMatchNames("\"2.0/julia/100/0,0/grey/0/0/0\"", etag));
    EXPECT_TRUE(noneMatchNames("W/\"2.0/julia/100/0,0/grey/0/0/0\"", etag));
    // Blanks and tabs around an entry are ignored and a later entry may match. The tag itself
    // holds a comma, in 0,0, so a comma inside quotes must not end an entry.
    EXPECT_TRUE(noneMatchNames("\"a\" ,\t\"2.0/julia/100/0,0/grey/0/0/0\" ", etag));
    EXPECT_TRUE(noneMatchNames("*", etag));
    EXPECT_FALSE(noneMatchNames("\"2.0/julia/100/0,0/grey/0/0/1\"", etag));
    EXPECT_FALSE(noneMatchNames("", etag));
    EXPECT_FALSE(noneMatchNames("2.0/julia/100/0,0/grey/0/0/0", etag));
}

TEST(HttpTexts, AccessLogLinesShowNothingUnprintable)
{
    // The quote and the byte 0x01 each become one question mark. 1.25 is exact in binary, and the
    // tie rounds to the even digit: 1.2.
    EXPECT_EQ(accessLogLine("127.0.0.1:5", "GET", "/v1/x\"\x01y", 11, 404, 12, 1.25),
              "127.0.0.1:5 \"GET /v1/x??y HTTP/1.1\" 404 12 1.2ms");
    EXPECT_EQ(accessLogLine("[::1]:5", "", "", 10, 400, 0, 0), "[::1]:5 \"-\" 400 0 0.0ms");
    EXPECT_EQ(accessLogLine("p", "GET", "/", 11, 0, 0, 3), "p \"GET / HTTP/1.1\" - 0 3.0ms");
}

} // namespace
} // namespace moravel::serve
