// The renderer's rows on the default Julia picture and on Mandelbrot^2 at
// full HD. items_per_second is iteration steps per second.

#include "bench/views.h"

#include "rows/fast_row.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace moravel::bench {
namespace {

void plainRows(benchmark::State &state, const View &view)
{
    const Rows rows = rowsOf(view);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(view.width));
    for (auto _ : state) {
        for (const double y : rows.ys) {
            benchmark::DoNotOptimize(renderRow(rows.params, y, grey.data()));
            benchmark::ClobberMemory();
        }
    }
    // One iteration renders one whole picture, so the steps per picture times the iterations is
    // the work done. stepsOf may have to compute a picture's counts itself, so it is called after
    // the loop, outside the measured time.
    state.SetItemsProcessed(state.iterations() * stepsOf(view));
}

void fastRows(benchmark::State &state, const View &view)
{
    const Rows rows = rowsOf(view);
    // The plan depends on the view and not on the row, so it is built once, before timing starts,
    // and the figure covers the rows alone.
    const FastRowPlan plan(rows.params);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(view.width));
    FastRowScratch scratch;  // as a pool worker keeps it
    for (auto _ : state) {
        for (const double y : rows.ys) {
            RowOutcome outcome;
            benchmark::DoNotOptimize(renderRowFast(plan, y, grey.data(), outcome, nullptr, nullptr, &scratch));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * stepsOf(view));
}

BENCHMARK_CAPTURE(plainRows, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond);
// One iteration is one whole picture, so the speed of this case rests on a single render.
BENCHMARK_CAPTURE(plainRows, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fastRows, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fastRows, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace moravel::bench
