#include "video/level_map.h"

#include "core/escape.h"

namespace moravel::video {

namespace {

std::uint8_t greyOf(std::int64_t n, std::int32_t iterations)
{
    if (n >= iterations)
        return greyLevel(iterations, iterations).g;  // inside: 0
    return greyLevel(std::int32_t(n), iterations).g;
}

// The least n in [0, N] whose level is at most `level` (levels fall as n grows), N + 1 for none.
std::int64_t firstCountAtOrBelow(int level, std::int32_t iterations)
{
    std::int64_t low = 0, high = std::int64_t(iterations) + 1;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (greyLevel(std::int32_t(middle), iterations).g <= level)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

LevelMap levelMap(std::int32_t keyframeIterations, std::int32_t frameIterations)
{
    LevelMap map{};
    std::uint8_t below = greyOf(keyframeIterations, frameIterations);
    for (int level = 0; level < 256; ++level) {
        // The counts of this level: [first at or below it, first below it).
        const std::int64_t first = firstCountAtOrBelow(level, keyframeIterations);
        const std::int64_t end = level == 0 ? std::int64_t(keyframeIterations) + 1
                                            : firstCountAtOrBelow(level - 1, keyframeIterations);
        if (first < end)
            below = greyOf(first + (end - 1 - first) / 2, frameIterations);
        map[std::size_t(level)] = below;
    }
    return map;
}

} // namespace moravel::video
