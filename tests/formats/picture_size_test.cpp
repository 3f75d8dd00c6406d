// The picture size as the command line and the parameters write it: WIDTHxHEIGHT.

#include "formats/picture_size.h"

#include <gtest/gtest.h>

namespace moravel {
namespace {

TEST(PictureSizeArgument, TwoPositiveSidesOfAtMostAMillionPixels)
{
    EXPECT_EQ(parsePictureSize("640x480"), (PictureSize{640, 480}));
    EXPECT_EQ(parsePictureSize("1X1"), (PictureSize{1, 1}));
    EXPECT_EQ(parsePictureSize("0010x0020"), (PictureSize{10, 20}));
    EXPECT_EQ(parsePictureSize("32768x1"), (PictureSize{32768, 1}));  // beyond the window's bitmaps
    EXPECT_EQ(parsePictureSize("1000000x1000000"), (PictureSize{1000000, 1000000}));
    for (const char *text : {"0x10", "10x0", "1000001x1", "1x1000001", "10x", "x10", "10", "10*10", "-5x5", "+5x5",
                             "10x10x10", " 10x10", "10x10 ", "1e2x10", "99999999999999999999x1"})
        EXPECT_FALSE(parsePictureSize(text).has_value()) << '"' << text << '"';
}

} // namespace
} // namespace moravel
