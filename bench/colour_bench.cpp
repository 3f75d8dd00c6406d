// The colouriser over a full-HD grey picture, in pixels per second.

#include "engine/colour.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace moravel::bench {
namespace {

void colourFullHd(benchmark::State &state)
{
    constexpr int kWidth = 1920, kHeight = 1080;
    std::vector<std::uint8_t> grey(std::size_t(kWidth) * kHeight);
    for (std::size_t k = 0; k < grey.size(); ++k)
        grey[k] = static_cast<std::uint8_t>(k * 7 + k / kWidth);
    std::vector<std::uint32_t> colour(grey.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < grey.size(); ++k) {
            const ColourResult c = colourPixel(grey[k], 1, 1, 10);
            colour[k] = c.r | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16;
        }
        benchmark::DoNotOptimize(colour.data());
    }
    state.counters["pixels"] = benchmark::Counter(double(grey.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(colourFullHd)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace moravel::bench
