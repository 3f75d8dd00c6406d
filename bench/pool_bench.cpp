// The row pool on all threads (MORAVEL_THREADS or the processors it may use):
// whole pictures in steps per second, back to back and after the pool has
// been idle, and the window job's view of it, the longest wait between two
// rows handed over in order.

#include "bench/views.h"

#include "system/processors.h"
#include "rows/render_driver.h"
#include "rows/row_pool.h"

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
// Takes the rows and drops them.
class DiscardingSink : public RowSink {
public:
    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t) override
    {
        benchmark::DoNotOptimize(levels);
    }
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }
};

void runPictures(benchmark::State &state, const View &view, bool idleBefore)
{
    RowPool pool(rowThreadsFromEnvironment());
    DiscardingSink sink;
    for (auto _ : state) {
        if (idleBefore) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state.ResumeTiming();
        }
        drawPicture(pool, view, sink);
    }
    state.counters["threads"] = pool.threads();
    state.SetItemsProcessed(state.iterations() * stepsOf(view));
}

void poolRows(benchmark::State &state, const View &view) { runPictures(state, view, false); }
void poolRowsAfterIdle(benchmark::State &state, const View &view) { runPictures(state, view, true); }

// Like the window job: take each row in order and copy it into a bitmap.
class BitmapSink : public RowSink {
public:
    using Clock = std::chrono::steady_clock;
    explicit BitmapSink(const View &view)
        : m_width(static_cast<std::size_t>(view.width)),
          m_bitmap(m_width * static_cast<std::size_t>(view.height))
    {
    }
    void start() { m_last = Clock::now(); }
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        std::memcpy(m_bitmap.data() + static_cast<std::size_t>(row) * m_width, levels,
                    static_cast<std::size_t>(written));
    }
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

    double longestGap = 0;

private:
    std::size_t m_width;
    std::vector<std::uint8_t> m_bitmap;
    Clock::time_point m_last;
};

void consumerGap(benchmark::State &state, const View &view)
{
    RowPool pool(rowThreadsFromEnvironment());
    BitmapSink sink(view);
    for (auto _ : state) {
        sink.start();
        drawPicture(pool, view, sink);
    }
    state.counters["longest_gap_ms"] = sink.longestGap;
    state.counters["threads"] = pool.threads();
}

// Whole pictures of the view on state.range(0) threads (0: all the
// processors the process may run on).
void scalingOf(benchmark::State &state, const View &view)
{
    const int wanted = static_cast<int>(state.range(0));
    RowPool pool(wanted > 0 ? wanted : processors::available());
    DiscardingSink sink;
    for (auto _ : state)
        drawPicture(pool, view, sink);
    state.counters["threads"] = pool.threads();
    state.SetItemsProcessed(state.iterations() * stepsOf(view));
}

// The pool's scaling on the whole Mandelbrot^2 set at full HD with 1, 2, 4,
// 8 and all the processors the process may run on. Compare the wall time
// with bench/ceiling.sh, which runs one single-thread process per core at
// once.
void poolScaling(benchmark::State &state) { scalingOf(state, kMandelbrot2Set); }

BENCHMARK(poolScaling)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same at 3840 x 2160 and 10000 iterations, on one thread and on all:
// the share of linear is the first time over the second over the threads.
void poolScaling4K(benchmark::State &state)
{
    View view = kMandelbrot2Set;
    view.width = 3840;
    view.height = 2160;
    view.iterations = 10000;
    scalingOf(state, view);
}

BENCHMARK(poolScaling4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(poolRows, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(poolRowsAfterIdle, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(poolRows, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(consumerGap, mandel1080, kMandelbrotHD)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(consumerGap, julia380, kDefaultJulia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK_CAPTURE(consumerGap, mandel2set1080, kMandelbrot2Set)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace moravel::bench
