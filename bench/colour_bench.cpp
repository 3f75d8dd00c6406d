// The colouriser over a full HD grey picture, items_per_second in pixels.

#include "core/colour.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The picture is filled and both buffers allocated before the timed loop, so an iteration covers
// one pass of colourPixel over the whole picture.
void colourPicture(benchmark::State &state)
{
    constexpr std::size_t kPixels = 1920 * 1080;
    std::vector<std::uint8_t> grey(kPixels);
    // The cast wraps modulo 256. As 7 is odd, 256 neighbouring pixels in a row take all 256
    // levels: k = 37 gives 259, stored as 3.
    for (std::size_t k = 0; k < kPixels; ++k)
        grey[k] = static_cast<std::uint8_t>(k * 7 + k / 1920);
    std::vector<std::uint32_t> colour(kPixels);
    for (auto _ : state) {
        for (std::size_t k = 0; k < kPixels; ++k) {
            const moravel::ColourResult c = moravel::colourPixel(grey[k], 1, 1, 10);
            colour[k] = c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16);
        }
        benchmark::DoNotOptimize(colour.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixels));
}

BENCHMARK(colourPicture)->Unit(benchmark::kMillisecond);

} // namespace
