// The row pool on all threads (MORAVEL_THREADS or the hardware's count):
// whole pictures in steps per second, back to back and after the pool has
// been idle, and the window job's view of it, the longest wait between two
// rows handed over in order.

#include "views.h"

#include "engine/row_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace moravel::bench {
namespace {

// Whole pictures on all threads. With idleBefore the pool rests 20 ms before
// each one, as when the user asks for a Count: the workers are asleep when
// the run starts and must be woken.
void runPictures(benchmark::State &state, const View &view, bool idleBefore)
{
    RowPool pool(rowThreadsFromEnvironment());
    const Rows rows = rowsOf(view);
    for (auto _ : state) {
        if (idleBefore) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state.ResumeTiming();
        }
        RowRun run(pool, rows.params, rows.ys);
        for (std::int32_t i = 0; i < run.rows(); ++i)
            benchmark::DoNotOptimize(run.waitRow(i).grey);
    }
    state.counters["threads"] = pool.threads();
    state.SetItemsProcessed(state.iterations() * stepsOf(view));
}

void poolRows(benchmark::State &state, const View &view) { runPictures(state, view, false); }
void poolRowsAfterIdle(benchmark::State &state, const View &view) { runPictures(state, view, true); }

// Like the window job: take each row in order and copy it into a bitmap.
void consumerGap(benchmark::State &state, const View &view)
{
    using Clock = std::chrono::steady_clock;
    RowPool pool(rowThreadsFromEnvironment());
    const Rows rows = rowsOf(view);
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    double longestGap = 0;
    for (auto _ : state) {
        RowRun run(pool, rows.params, rows.ys);
        Clock::time_point last = Clock::now();
        for (std::int32_t i = 0; i < run.rows(); ++i) {
            const RowRun::Row row = run.waitRow(i);
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            std::memcpy(bitmap.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(view.width),
                        row.grey, static_cast<std::size_t>(row.outcome.written));
        }
    }
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["threads"] = pool.threads();
}

BENCHMARK_CAPTURE(poolRows, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(poolRowsAfterIdle, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(poolRows, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(consumerGap, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace moravel::bench
