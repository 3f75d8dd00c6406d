// Every row kernel on every kind, through renderRowFast, beside the plain
// loop: whole pictures on one thread, in time-stamp-counter cycles per
// iteration step (counter cycles/step; the TSC ticks at the CPU's nominal
// frequency) and in steps per second.

#include "bench/views.h"

#include "rows/fast_row.h"

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <vector>

namespace moravel::bench {
namespace {

void setSpeed(benchmark::State &state, const View &view, std::uint64_t cycles)
{
    const std::int64_t steps = state.iterations() * stepsOf(view);
    state.SetItemsProcessed(steps);
    state.counters["cycles/step"] = static_cast<double>(cycles) / static_cast<double>(steps);
    state.counters["steps/picture"] = static_cast<double>(stepsOf(view));
}

void kernelRows(benchmark::State &state, const View &view, const char *kernelName)
{
    const RowKernel *kernel = kernels::named(kernelName);
    if (!kernel || !kernel->supported()) {
        state.SkipWithError("kernel not built or not supported by this CPU");
        return;
    }
    const Rows rows = rowsOf(view);
    const FastRowPlan plan(rows.params, kernel);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(view.width));
    std::uint64_t cycles = 0;
    FastRowScratch scratch;  // as a pool worker keeps it
    for (auto _ : state) {
        const std::uint64_t start = __rdtsc();
        for (const double y : rows.ys) {
            RowOutcome outcome;
            benchmark::DoNotOptimize(renderRowFast(plan, y, grey.data(), outcome, nullptr, nullptr, &scratch));
            benchmark::ClobberMemory();
        }
        cycles += __rdtsc() - start;
    }
    setSpeed(state, view, cycles);
}

void plainLoop(benchmark::State &state, const View &view)
{
    const Rows rows = rowsOf(view);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(view.width));
    std::uint64_t cycles = 0;
    for (auto _ : state) {
        const std::uint64_t start = __rdtsc();
        for (const double y : rows.ys) {
            benchmark::DoNotOptimize(renderRow(rows.params, y, grey.data()));
            benchmark::ClobberMemory();
        }
        cycles += __rdtsc() - start;
    }
    setSpeed(state, view, cycles);
}

BENCHMARK_CAPTURE(plainLoop, mandel2_set, kMandelbrot2Set)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(kernelRows, mandel2_set_portable, kMandelbrot2Set, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, mandel2_set_avx2, kMandelbrot2Set, "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainLoop, mandel3_set, kMandelbrot3Set)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(kernelRows, mandel3_set_portable, kMandelbrot3Set, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, mandel3_set_avx2, kMandelbrot3Set, "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainLoop, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, julia380_portable, kDefaultJulia, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, julia380_avx2, kDefaultJulia, "avx2")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace moravel::bench
