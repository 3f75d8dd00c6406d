// The grey levels of a keyframe as a frame of other iterations shows them.

#include "video/level_map.h"

#include "core/escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace moravel::video {
namespace {

TEST(LevelMap, TheSameIterationsKeepEveryLevelThatOccurs)
{
    for (const std::int32_t n : {1, 2, 100, 255, 256, 1000, 2147483647}) {
        const LevelMap map = levelMap(n, n);
        for (const std::int64_t count : {std::int64_t(0), std::int64_t(n) / 3, std::int64_t(n) / 2, std::int64_t(n) - 1,
                                         std::int64_t(n)}) {
            const std::uint8_t level = greyLevel(std::int32_t(count), n).g;
            EXPECT_EQ(map[level], level) << n << " " << count;
        }
    }
}

TEST(LevelMap, AFewCountsByHand)
{
    // N = 2: counts 0, 1, 2 have levels 255, 127, 0. At N = 1 count 0 is
    // 255 and counts 1 and 2 are inside, 0; the levels between take the
    // next lower level's.
    const LevelMap map = levelMap(2, 1);
    EXPECT_EQ(map[255], 255);
    EXPECT_EQ(map[127], 0);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[200], 0);
    // N = 4: levels 255, 191, 127, 63, 0; at N = 8 each count's level is
    // trunc((1 - n/8) 255): 255, 223, 191, 159, 127 (count 4, inside at 4,
    // is not at 8).
    const LevelMap wider = levelMap(4, 8);
    EXPECT_EQ(wider[255], 255);
    EXPECT_EQ(wider[191], 223);
    EXPECT_EQ(wider[127], 191);
    EXPECT_EQ(wider[63], 159);
    EXPECT_EQ(wider[0], 127);
}

TEST(LevelMap, EachLevelIsSeenAsItsMiddleCount)
{
    // The counts of each level found by walking every count, against the
    // map's search: at 765 iterations most levels hold three counts.
    for (const auto &[keyframe, frame] : {std::pair{765, 255}, std::pair{1000, 700}, std::pair{300, 300}}) {
        const LevelMap map = levelMap(keyframe, frame);
        std::int64_t low[256], high[256];
        std::fill(std::begin(low), std::end(low), -1);
        for (std::int32_t n = 0; n <= keyframe; ++n) {
            const std::uint8_t level = greyLevel(n, keyframe).g;
            if (low[level] < 0)
                low[level] = n;
            high[level] = n;
        }
        for (int level = 0; level < 256; ++level) {
            if (low[level] < 0)
                continue;
            const std::int64_t middle = (low[level] + high[level]) / 2;
            const std::uint8_t expected = middle >= frame ? 0 : greyLevel(std::int32_t(middle), frame).g;
            EXPECT_EQ(map[std::size_t(level)], expected) << keyframe << " " << frame << " " << level;
        }
    }
}

TEST(LevelMap, EveryCountLandsWithinALevelOfItsOwn)
{
    // A keyframe of 1000 iterations seen at 700: a count's level through
    // the map and its level at 700 differ by at most the spread of one
    // keyframe level, 1000 / 255 counts, in levels of 700.
    const std::int32_t keyframe = 1000, frame = 700;
    const LevelMap map = levelMap(keyframe, frame);
    for (std::int32_t n = 0; n <= keyframe; ++n) {
        const int seen = map[greyLevel(n, keyframe).g];
        const int own = n >= frame ? 0 : greyLevel(n, frame).g;
        EXPECT_LE(std::abs(seen - own), 2) << n;
    }
}

} // namespace
} // namespace moravel::video
