// --part K/N: the rows of each part, worked out by hand, and the text of K/N.

#include "formats/picture_part.h"

#include <gtest/gtest.h>

#include <vector>

namespace moravel {
namespace {

// Where each part begins, then the height: floor(K * H / N) by hand.
TEST(PicturePart, RowsAreFloorOfKTimesHeightOverN)
{
    const struct {
        std::int32_t height;
        std::int32_t count;
        std::vector<std::int32_t> boundaries;
    } cases[] = {
        {1, 1, {0, 1}},
        {5, 1, {0, 5}},
        {5, 2, {0, 2, 5}},
        {5, 3, {0, 1, 3, 5}},
        {1000, 1, {0, 1000}},
        {1000, 2, {0, 500, 1000}},
        {1000, 3, {0, 333, 666, 1000}},
        {1000, 7, {0, 142, 285, 428, 571, 714, 857, 1000}},
        {7, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        for (std::int32_t k = 0; k + 1 < std::int32_t(c.boundaries.size()); ++k) {
            const RowRange rows = partRows({k, c.count}, c.height);
            EXPECT_EQ(rows.first, c.boundaries[k]) << k << "/" << c.count << " of " << c.height;
            EXPECT_EQ(rows.last, c.boundaries[k + 1]) << k << "/" << c.count << " of " << c.height;
        }
    }
    // The largest numbers: K * H does not fit 32 bits.
    const RowRange last = partRows({999998, 999999}, 1000000);
    EXPECT_EQ(last.first, 999998); // floor(999998 * 1000000 / 999999) = 999998
    EXPECT_EQ(last.last, 1000000);
}

TEST(PicturePart, ReadsKOverNWithKBelowN)
{
    EXPECT_EQ(parsePicturePart("0/1"), (PicturePart{0, 1}));
    EXPECT_EQ(parsePicturePart("7/8"), (PicturePart{7, 8}));
    EXPECT_EQ(parsePicturePart("03/08"), (PicturePart{3, 8}));
    EXPECT_EQ(parsePicturePart("2147483646/2147483647"), (PicturePart{2147483646, 2147483647}));
    for (const char *text : {"8/8", "1/0", "0/0", "-1/8", "+1/8", "1/+8", "1/-8", "a/b", "1/", "/1", "1", " 1/2",
                             "1/2 ", "1/2/3", "1.0/2", "0/2147483648", "1\\2"})
        EXPECT_FALSE(parsePicturePart(text).has_value()) << '"' << text << '"';
    EXPECT_EQ(partText({3, 8}), "3/8");
}

} // namespace
} // namespace moravel
