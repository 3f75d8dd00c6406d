// The renderer's core on the window's default picture and on a large
// Mandelbrot picture, in iteration steps per second.

#include "bench_views.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace moravel::bench {
namespace {

// The plain one-point-at-a-time loop, row by row: the reference.
void renderPlain(benchmark::State &state, const BenchView &view)
{
    const Grid grid = gridOf(view);
    const std::int64_t steps = stepsOf(view);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(view.width));
    for (auto _ : state) {
        for (double y : grid.rows) {
            renderRow(grid.spec, y, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels"] = benchmark::Counter(double(view.width) * view.height,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(renderPlain, julia_380, kDefaultJulia)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderPlain, mandelbrot_1920x1080, kFullHdMandelbrot)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace moravel::bench
