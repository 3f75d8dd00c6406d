// The deep arithmetic's speed on one location, as bench/deep.sh reports it:
//   moravel_deep_bench LOCATION WIDTHxHEIGHT THREADS STEPS [KERNEL]
// STEPS is bilinear or single. One line of key=value figures: the form and
// precision, the reference orbit's length, time and bytes per iteration, the
// steps taken against the iterations they stood for, steps per second on
// each processor and the whole render's time.

#include "deep/deep_picture.h"
#include "tests/support/deep_pictures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace moravel;

namespace {

// Drops every row it is given, so that the time measured holds no storing or writing of a picture.
class DiscardingSink : public RowSink {
public:
    void commitRow(std::int32_t, const std::uint8_t *, std::int32_t) override {}
    bool rowFinished(std::int32_t, std::int32_t) override { return true; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LOCATION WIDTHxHEIGHT THREADS bilinear|single [KERNEL]\n", argv[0]);
        return 2;
    }
    const auto location = test::readLocationFile(argv[1]);
    deep::DeepView view;
    view.kind = kMandelbrot2;
    // The centre and the zoom go from text to number through readDecimal, not std::stod: a zoom
    // such as 1e1000 lies beyond a double's largest value, about 1.8e308. The escape radius is
    // small enough for a double.
    view.location.centre = {*deep::readDecimal(location.at("re")).number, *deep::readDecimal(location.at("im")).number};
    view.location.zoom = *deep::readDecimal(location.at("zoom")).number;
    view.location.escape = std::stod(location.at("escape"));
    // Any word other than "bilinear" selects single steps; the figures print the word as it was
    // given.
    view.location.bilinear = std::string(argv[4]) == "bilinear";
    view.iterations = std::stoi(location.at("iterations"));
    // "640x360" fills both sizes; "640" alone converts one number and ends the run with status 2.
    if (std::sscanf(argv[2], "%dx%d", &view.width, &view.height) != 2)
        return 2;
    const int threads = std::atoi(argv[3]);
    // The kernel named on the command line, or the chosen one when none is; a null pointer for the
    // name ends the run below.
    const deep::DeepKernel *kernel = argc > 5 ? deep::deep_kernels::named(argv[5]) : &deep::deep_kernels::chosen();
    if (!kernel)
        return 2;
    // The setup and the pool are made before the clock starts, so render_s leaves them out.
    const deep::DeepSetup setup = std::get<deep::DeepSetup>(deep::setUpDeepView(view));

    RowPool pool(threads);
    DiscardingSink sink;
    deep::DeepReport report;
    const auto start = std::chrono::steady_clock::now();
    deep::drawDeepPicture(pool, setup, {0, view.height}, sink, nullptr, &report, kernel);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The orbit's time is taken off for the speed per processor only; render_s keeps it. With 5 s
    // in all, 1 s of orbit, 8 threads and 3.2e9 steps, the speed is 3.2e9 / (4 * 8) = 1e8.
    const double pixelSeconds = seconds - report.orbitSeconds;
    // An orbit of N iterations counts as N + 1 values here.
    const double orbitValues = static_cast<double>(report.orbitLength + 1 + report.criticalLength);
    // skipped and steps_per_iteration add up to 1: 2000 steps standing for 100000 iterations print
    // 0.9800 and 0.02000.
    std::printf("steps=%s kernel=%s form=%s precision=%ld threads=%d size=%dx%d orbit_length=%lld orbit_s=%.3f "
                "bytes_per_iteration=%.1f steps_taken=%lld bilinear_steps=%lld iterations=%lld skipped=%.4f "
                "steps_per_iteration=%.5f steps_per_s_per_processor=%.3e render_s=%.3f\n",
                argv[4], kernel->name, deep::formName(setup.form), static_cast<long>(setup.precision), pool.threads(),
                view.width, view.height, static_cast<long long>(report.orbitLength), report.orbitSeconds,
                static_cast<double>(report.referenceBytes) / orbitValues, static_cast<long long>(report.tally.steps),
                static_cast<long long>(report.tally.bilinearSteps), static_cast<long long>(report.tally.iterations),
                1 - static_cast<double>(report.tally.steps) / static_cast<double>(report.tally.iterations),
                static_cast<double>(report.tally.steps) / static_cast<double>(report.tally.iterations),
                static_cast<double>(report.tally.steps) / (pixelSeconds * pool.threads()), seconds);
    return 0;
}
