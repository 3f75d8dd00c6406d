// The resampling rule: a frame on a keyframe is the mean of its blocks; a
// frame between keyframes is the area mean of the keyframe pixels under
// each of its pixels, against a mean worked out here from the exact
// rectangles in long double; the weights of a pixel add up to 2^16.

#include "video/frame_resampler.h"

#include "video/zoom_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace moravel::video {
namespace {

// The standard fixes the sequence of mt19937, so a seed gives the same picture with every library.
// The low byte is taken directly because the results of the standard distributions may differ
// between libraries.
GreyPicture randomPicture(std::int32_t width, std::int32_t height, unsigned seed)
{
    std::mt19937 random(seed);
    GreyPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
    for (std::uint8_t &level : picture.levels)
        level = std::uint8_t(random() & 0xFF);
    return picture;
}

// Leaves the levels as they are, so that a test sees the resampling alone.
LevelMap identity()
{
    LevelMap map{};
    for (int i = 0; i < 256; ++i)
        map[std::size_t(i)] = std::uint8_t(i);
    return map;
}

TEST(FrameResampler, AFrameOnAKeyframeIsTheMeanOfItsBlocks)
{
    for (const std::int32_t factor : {2, 4, 8}) {
        const std::int32_t width = 7, height = 5;
        const GreyPicture keyframe = randomPicture(width * factor, height * factor, unsigned(factor));
        FrameSources sources;
        sources.outer = &keyframe;
        sources.outerLevels = identity();
        std::vector<std::uint8_t> frame(std::size_t(width * height));
        // At kScaleOne a frame pixel covers exactly factor x factor keyframe pixels, so the outer
        // keyframe is enough and no inner one is set.
        resampleFrame(sources, factor, kScaleOne, width, height, frame);
        for (std::int32_t j = 0; j < height; ++j)
            for (std::int32_t i = 0; i < width; ++i) {
                int sum = 0;
                for (std::int32_t y = 0; y < factor; ++y)
                    for (std::int32_t x = 0; x < factor; ++x)
                        sum += keyframe.levels[std::size_t((j * factor + y) * keyframe.width + i * factor + x)];
                const int blocks = factor * factor;
                // The mean rounded to the nearest level in whole numbers, halves upwards: with
                // factor 2 a sum of 10 is a mean of 2.5, and (20 + 4) / 8 gives 3.
                EXPECT_EQ(frame[std::size_t(j * width + i)], (2 * sum + blocks) / (2 * blocks))
                    << factor << " " << i << " " << j;
            }
    }
}

TEST(FrameResampler, WeightsOfAPixelAddUpToOne)
{
    for (const std::uint64_t scale : {kScaleOne, shrinkScale(1, 3), shrinkScale(5, 7), shrinkScale(299, 300)})
        for (const std::int32_t factor : {2, 4, 6}) {
            // The second half width is double the first, as a frame pixel is twice as wide in the
            // pixels of the inner keyframe as in those of the outer one.
            for (const std::uint64_t half : {std::uint64_t(factor) * scale / 2, std::uint64_t(factor) * scale}) {
                for (const AxisSpan &span : axisSpans(33, factor, half)) {
                    std::uint32_t sum = 0;
                    for (const std::uint32_t w : span.weights)
                        sum += w;
                    // The comparison is exact: rounding the single weights must not leave their
                    // total off by even one unit.
                    EXPECT_EQ(sum, 1u << kWeightBits);
                }
            }
        }
}

// The level of frame pixel (i, j) from the exact rectangle it covers in
// the source, in long double: the mean of the covered source pixels, each
// by its covered area.
double areaMean(const GreyPicture &source, std::int32_t factor, long double scale, std::int32_t width,
                std::int32_t height, std::int32_t i, std::int32_t j)
{
    // The view shrinks about the middle of the picture, so the edge is measured from there. With
    // width 24, factor 4 and scale 0.75, pixel 0 begins at 48 - 12 * 3 = 12 and ends at 15.
    const long double left = factor * width / 2.0L + (i - width / 2.0L) * factor * scale;
    const long double right = left + factor * scale;
    const long double top = factor * height / 2.0L + (j - height / 2.0L) * factor * scale;
    const long double bottom = top + factor * scale;
    long double sum = 0;
    // From floor to ceil, pixels covered only in part are included. There is no bounds check: the
    // rectangle must lie within the source.
    for (std::int32_t y = std::int32_t(std::floor(top)); y < std::int32_t(std::ceil(bottom)); ++y)
        for (std::int32_t x = std::int32_t(std::floor(left)); x < std::int32_t(std::ceil(right)); ++x) {
            // Source pixel x reaches from x to x + 1, and its weight is the overlap in width times
            // the overlap in height. A rectangle from 12.5 to 15.5 takes pixels 12 to 15 with
            // widths 0.5, 1, 1 and 0.5.
            const long double w = (std::min<long double>(right, x + 1) - std::max<long double>(left, x))
                                  * (std::min<long double>(bottom, y + 1) - std::max<long double>(top, y));
            sum += w * source.levels[std::size_t(y * source.width + x)];
        }
    return double(sum / ((right - left) * (bottom - top)));
}

TEST(FrameResampler, BetweenKeyframesEachPixelIsItsAreaMean)
{
    const std::int32_t width = 24, height = 14, factor = 4;
    const GreyPicture outer = randomPicture(width * factor, height * factor, 11);
    const GreyPicture inner = randomPicture(width * factor, height * factor, 12);
    for (const std::int64_t step : {1, 3, 5}) {
        // Steps 1, 3 and 5 of 6 give scales of about 0.89, 0.71 and 0.56, all between one keyframe
        // and the next.
        const std::uint64_t scale = shrinkScale(step, 6);
        const long double s = (long double)scale / (long double)kScaleOne;
        FrameSources sources{&outer, identity(), &inner, identity()};
        std::vector<std::uint8_t> frame(std::size_t(width * height));
        resampleFrame(sources, factor, scale, width, height, frame);
        int innerPixels = 0;
        for (std::int32_t j = 0; j < height; ++j)
            for (std::int32_t i = 0; i < width; ++i) {
                // Keyframe k + 1 covers the middle half of keyframe k's view.
                const long double left = factor * width / 2.0L + (i - width / 2.0L) * factor * 2 * s;
                const long double top = factor * height / 2.0L + (j - height / 2.0L) * factor * 2 * s;
                // A pixel is expected from the inner keyframe only if its whole rectangle lies in
                // it; one that crosses the border takes all of its area from the outer keyframe.
                const bool inside = left >= 0 && left + factor * 2 * s <= factor * width && top >= 0
                                    && top + factor * 2 * s <= factor * height;
                innerPixels += inside;
                const double expected = inside ? areaMean(inner, factor, 2 * s, width, height, i, j)
                                               : areaMean(outer, factor, s, width, height, i, j);
                // Rounding to a whole level accounts for up to 0.5 of the difference; the other
                // 0.02 is room for the fixed-point weights.
                EXPECT_NEAR(frame[std::size_t(j * width + i)], expected, 0.51 + 0.01) << step << " " << i << " " << j;
            }
        // Both keyframes must have supplied pixels, or the loop would have checked only one of the
        // two cases.
        EXPECT_GT(innerPixels, 0);
        EXPECT_LT(innerPixels, width * height);
    }
}

TEST(FrameResampler, LevelsAreSeenThroughTheirMaps)
{
    const GreyPicture keyframe{4, 4, std::vector<std::uint8_t>(16, 10)};
    LevelMap map{};
    // Every other entry stays 0, so a level that is looked up wrongly or not mapped at all cannot
    // come out as 200.
    map[10] = 200;
    FrameSources sources;
    sources.outer = &keyframe;
    sources.outerLevels = map;
    std::vector<std::uint8_t> frame(4);
    resampleFrame(sources, 2, kScaleOne, 2, 2, frame);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(4, 200));
}

} // namespace
} // namespace moravel::video
