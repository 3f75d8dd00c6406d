// Every row kernel on every kind, through renderRowFast, beside the plain
// loop: whole pictures on one thread. Counters: x_plain, the plain loop's
// time over the kernel's best picture, both measured in this run (the plain
// loop's case runs first, once: its pictures take seconds); cycles/step,
// time-stamp-counter cycles per step of the plain loop (the TSC ticks at the
// CPU's nominal frequency), so that a kernel that skips repeated states
// shows what a step costs it on average.
//
// Rows go to the kernel as one thread of a run gives them: a few rows
// together (rows_at_once), so that the lanes stay full from one row into
// the next; "repeats/.../avx2_row_by_row" is the same kernel a row at a time.
//
// The views with interior points are those where skipping repeats pays;
// the boundary view and the window's default Julia picture repeat almost
// nothing, and show what the search costs where it cannot win. Each kernel
// runs with the search (avx2, portable) and without (..._every_step).
//
//   moravel_bench --benchmark_filter=repeats/

#include "bench/views.h"

#include "rows/fast_row.h"
#include "rows/ordinary_rows.h"

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace moravel::bench {
namespace {

std::mutex gPlainMutex;
std::map<std::string, double> gPlainSeconds;  // by view name, of this run

void setSpeed(benchmark::State &state, const View &view, std::uint64_t cycles)
{
    const std::int64_t steps = state.iterations() * stepsOf(view);
    state.SetItemsProcessed(steps);
    state.counters["cycles/step"] = static_cast<double>(cycles) / static_cast<double>(steps);
    state.counters["steps/picture"] = static_cast<double>(stepsOf(view));
}


// The rows as one thread of a run computes them: as many together as the
// ordinary rows take at once, or with rowByRow one at a time.
void kernelRows(benchmark::State &state, const std::string &viewName, const View &view, const char *kernelName,
                bool rowByRow = false)
{
    const RowKernel *kernel = kernels::named(kernelName);
    if (!kernel || !kernel->supported()) {
        state.SkipWithError("kernel not built or not supported by this CPU");
        return;
    }
    const Rows rows = rowsOf(view);
    const FastRowPlan plan(rows.params, kernel);
    const std::size_t atOnce = rowByRow ? 1 : static_cast<std::size_t>(OrdinaryRows(rows.params, {}).rowsAtOnce());
    const auto width = static_cast<std::size_t>(view.width);
    std::vector<std::uint8_t> grey(width * atOnce);
    std::vector<FastRowTarget> targets;
    for (std::size_t k = 0; k < atOnce; ++k)
        targets.push_back({grey.data() + k * width, {}});
    std::vector<RowOutcome> outcomes(atOnce);
    std::uint64_t cycles = 0;
    FastRowScratch scratch;  // as a pool worker keeps it
    // The best picture: on a machine shared with other work, the others
    // only ever make one slower.
    double best = 1e300;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t start = __rdtsc();
        for (std::size_t first = 0; first < rows.ys.size(); first += atOnce) {
            const std::size_t count = std::min(atOnce, rows.ys.size() - first);
            benchmark::DoNotOptimize(renderRowsFast(plan, std::span(rows.ys).subspan(first, count),
                                                    std::span(targets).first(count),
                                                    std::span(outcomes).first(count), nullptr, nullptr, scratch));
            benchmark::ClobberMemory();
        }
        cycles += __rdtsc() - start;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    setSpeed(state, view, cycles);
    state.counters["best_ms"] = best * 1e3;
    state.counters["rows_at_once"] = static_cast<double>(atOnce);
    const std::lock_guard lock(gPlainMutex);
    if (const auto plain = gPlainSeconds.find(viewName); plain != gPlainSeconds.end())
        state.counters["x_plain"] = plain->second / best;
}

void plainLoop(benchmark::State &state, const std::string &viewName, const View &view)
{
    const Rows rows = rowsOf(view);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(view.width));
    std::uint64_t cycles = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::uint64_t start = __rdtsc();
        for (const double y : rows.ys) {
            benchmark::DoNotOptimize(renderRow(rows.params, y, grey.data()));
            benchmark::ClobberMemory();
        }
        cycles += __rdtsc() - start;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    setSpeed(state, view, cycles);
    const std::lock_guard lock(gPlainMutex);
    gPlainSeconds[viewName] = took.count() / static_cast<double>(state.iterations());
}

// The whole sets at full HD and the window's default Julia picture.
BENCHMARK_CAPTURE(plainLoop, mandel2_set, "mandel2_set", kMandelbrot2Set)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(kernelRows, mandel2_set_portable, "mandel2_set", kMandelbrot2Set, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, mandel2_set_avx2, "mandel2_set", kMandelbrot2Set, "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainLoop, mandel3_set, "mandel3_set", kMandelbrot3Set)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(kernelRows, mandel3_set_portable, "mandel3_set", kMandelbrot3Set, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, mandel3_set_avx2, "mandel3_set", kMandelbrot3Set, "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plainLoop, julia380, "julia380", kDefaultJulia)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, julia380_portable, "julia380", kDefaultJulia, "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernelRows, julia380_avx2, "julia380", kDefaultJulia, "avx2")->Unit(benchmark::kMillisecond);

// The views of repeated states: the plain loop once, then every kernel with
// and without the search, for at least a second each.
const int kRegistered = [] {
    for (const NamedView &v : kRepeatViews) {
        const std::string name = std::string("repeats/") + v.name;
        benchmark::RegisterBenchmark((name + "/plain").c_str(), plainLoop, std::string(v.name), v.view)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        for (const char *kernel : {"avx2_every_step", "avx2", "portable_every_step", "portable"}) {
            benchmark::RegisterBenchmark((name + "/" + kernel).c_str(), kernelRows, std::string(v.name), v.view,
                                         kernel, false)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
        // What computing rows together gains: the same kernel a row at a time.
        benchmark::RegisterBenchmark((name + "/avx2_row_by_row").c_str(), kernelRows, std::string(v.name), v.view,
                                     "avx2", true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    return 0;
}();

} // namespace
} // namespace moravel::bench
