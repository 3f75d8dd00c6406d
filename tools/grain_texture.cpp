// The grey grain texture behind the docks and the small windows: pale,
// fine-grained noise of 62 greys from 163 to 255, white the most frequent.

#include "tools/pictures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

namespace tools {

namespace {

constexpr int kWidth = 53;
constexpr int kHeight = 37;
constexpr int kLevels = 62;
constexpr int kDarkest = 163;

// Grey of level i: 255 for level 0 down to 163 for the last, evenly spaced.
int levelGrey(int level) { return 255 - (level * (255 - kDarkest) + (kLevels - 1) / 2) / (kLevels - 1); }

bool meetsTheDescription(const std::vector<std::uint8_t> &greys)
{
    std::vector<int> count(256, 0);
    for (const std::uint8_t grey : greys)
        ++count[grey];
    const auto distinct = std::count_if(count.begin(), count.end(), [](int n) { return n > 0; });
    return distinct == kLevels && count[255] == *std::max_element(count.begin(), count.end())
        && count[kDarkest] > 0;
}

} // namespace

moravel::IndexedPicture grainTexture()
{
    moravel::IndexedPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    for (std::uint32_t grey = 0; grey < 256; ++grey)
        picture.palette.push_back(grey << 16 | grey << 8 | grey);

    // Each pixel on its own; a power of a uniform number keeps most of them
    // pale and leaves the darkest levels rare. mt19937's output is the same
    // everywhere, so the texture is too. Should a seed miss one of the
    // levels, the next one is tried.
    for (std::uint32_t seed = 1953;; ++seed) {
        std::mt19937 random(seed);
        picture.indices.clear();
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const double u = (random() + 0.5) / 4294967296.0;
            const int level = std::min(kLevels - 1, static_cast<int>(kLevels * std::pow(u, 2.2)));
            picture.indices.push_back(static_cast<std::uint8_t>(levelGrey(level)));
        }
        if (meetsTheDescription(picture.indices))
            return picture;
        if (seed > 1953 + 1000)
            throw std::runtime_error("no seed gives the grain texture its 62 greys");
    }
}

} // namespace tools
