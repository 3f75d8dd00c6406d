// What is left to do after the last row of a PNG picture: the rows of the
// whole Mandelbrot^2 set at full HD, grey and painted, go to the writer at
// the pace of a render on all threads (80 ms for the picture), and the time
// measured is that of finish() alone, the strips still to compress and write;
// "..._processors_busy" with every other processor busy until the last row,
// as the threads computing the rows keep them.

#include "bench/views.h"

#include "rows/fast_row.h"
#include "formats/png_writer.h"
#include "system/processors.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace moravel::bench {
namespace {

// The grey levels of the view, row after row.
const std::vector<std::uint8_t> &greyPicture()
{
    static const std::vector<std::uint8_t> grey = [] {
        const View &v = kMandelbrot2Set;
        const Rows rows = rowsOf(v);
        const FastRowPlan plan(rows.params);
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(v.width) * rows.ys.size());
        for (std::size_t i = 0; i < rows.ys.size(); ++i) {
            RowOutcome outcome;
            renderRowFast(plan, rows.ys[i], levels.data() + i * static_cast<std::size_t>(v.width), outcome);
        }
        return levels;
    }();
    return grey;
}

// With busy, every processor but the feeding one computes until the last
// row, as the row pool's threads do in a render: the writer's threads
// share the processors with them until then.
void pngFinish(benchmark::State &state, PixelLayout layout, bool busy = false)
{
    const View &v = kMandelbrot2Set;
    const std::vector<std::uint8_t> &grey = greyPicture();
    const std::size_t bpp = layout == PixelLayout::Rgb ? 3 : 1;
    std::vector<std::uint8_t> pixels(grey.size() * bpp);
    for (std::size_t k = 0; k < grey.size(); ++k) {
        // Paint 1 2 3: each channel the level times its factor, wrapped.
        for (std::size_t c = 0; c < bpp; ++c)
            pixels[k * bpp + c] = static_cast<std::uint8_t>(grey[k] * (c + 1));
    }
    const std::size_t rowBytes = static_cast<std::size_t>(v.width) * bpp;
    const int fd = open("/dev/null", O_WRONLY);
    using Clock = std::chrono::steady_clock;
    const auto perRow = std::chrono::microseconds(80000) / v.height;
    for (auto _ : state) {
        const PictureInfo info{v.width, v.height, layout, {}};
        const std::unique_ptr<RowWriter> writer = makePngWriter(info, OutputTarget{fd, false, false, "/dev/null"}, 0);
        std::atomic<bool> lastRow{false};
        std::vector<std::thread> computing;
        for (int k = 1; busy && k < processors::available(); ++k) {
            computing.emplace_back([&lastRow] {
                while (!lastRow.load(std::memory_order_relaxed)) {
                }
            });
        }
        const Clock::time_point start = Clock::now();
        for (std::int32_t row = 0; row < v.height; ++row) {
            while (Clock::now() < start + perRow * row) {
            }
            writer->writeRow(pixels.data() + static_cast<std::size_t>(row) * rowBytes);
        }
        const Clock::time_point last = Clock::now();
        lastRow = true;
        for (std::thread &thread : computing)
            thread.join();
        writer->finish();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - last).count());
    }
    close(fd);
}

BENCHMARK_CAPTURE(pngFinish, grey, PixelLayout::Grey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(pngFinish, painted, PixelLayout::Rgb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(pngFinish, grey_processors_busy, PixelLayout::Grey, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(pngFinish, painted_processors_busy, PixelLayout::Rgb, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
} // namespace moravel::bench
