// The deep arithmetic against the true pictures, as README and the closing
// figures report them: for each view, sampled pixels iterated directly in
// MPFR at twice and three times the reference orbit's precision (pixels
// where the two disagree are chaotic and left out), and how many of the
// rest the deep arithmetic counts otherwise, with the bilinear steps and
// without. The community's four locations and the tests' boundary points of
// the three kinds at 1e20, 1e300 and 1e5000.
//   moravel_deep_accuracy LOCATIONS_DIR SAMPLES [VIEW...]

#include "deep/deep_picture.h"
#include "tests/support/deep_pictures.h"
#include "tests/support/deep_locations.h"
#include "tests/support/deep_oracle.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace moravel;

namespace {

void measure(const std::string &name, const test::DeepOracleView &view, int samples)
{
    deep::DeepSetup setup;
    const std::vector<std::int32_t> withSteps = test::deepCounts(view, true, setup);
    const std::vector<std::int32_t> singleSteps = test::deepCounts(view, false, setup);
    std::mt19937 random(1000);
    std::vector<std::pair<int, int>> pixels;
    for (int k = 0; k < samples; ++k) {
        // One draw after the other: the order of a call's arguments is the compiler's.
        const int i = static_cast<int>(random() % static_cast<unsigned>(view.width));
        const int j = static_cast<int>(random() % static_cast<unsigned>(view.height));
        pixels.emplace_back(i, j);
    }
    std::vector<std::int32_t> twice(pixels.size()), thrice(pixels.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::thread::hardware_concurrency(); ++t)
        threads.emplace_back([&] {
            for (std::size_t k; (k = next++) < pixels.size();) {
                twice[k] = test::deepOracleCount(view, pixels[k].first, pixels[k].second, 2 * setup.precision);
                thrice[k] = test::deepOracleCount(view, pixels[k].first, pixels[k].second, 3 * setup.precision);
            }
        });
    for (std::thread &t : threads)
        t.join();
    int chaotic = 0, differBilinear = 0, differSingle = 0;
    std::set<std::int32_t> distinct;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        if (twice[k] != thrice[k]) {
            ++chaotic;
            continue;
        }
        distinct.insert(twice[k]);
        const auto at = static_cast<std::size_t>(pixels[k].second) * static_cast<std::size_t>(view.width)
                        + static_cast<std::size_t>(pixels[k].first);
        differBilinear += withSteps[at] != twice[k] ? 1 : 0;
        differSingle += singleSteps[at] != twice[k] ? 1 : 0;
    }
    const int compared = samples - chaotic;
    std::printf("%-22s form=%-8s precision=%-6ld size=%dx%d N=%d samples=%d chaotic=%d counts=%zu "
                "differ_bilinear=%d (%.2f%%) differ_single=%d (%.2f%%)\n",
                name.c_str(), deep::formName(setup.form), static_cast<long>(setup.precision), view.width, view.height,
                view.iterations, samples, chaotic, distinct.size(), differBilinear,
                100.0 * differBilinear / std::max(compared, 1), differSingle, 100.0 * differSingle / std::max(compared, 1));
    std::fflush(stdout);
}

bool wanted(int argc, char **argv, const std::string &name)
{
    if (argc <= 3)
        return true;
    for (int k = 3; k < argc; ++k)
        if (name == argv[k])
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOCATIONS_DIR SAMPLES [VIEW...]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int samples = std::atoi(argv[2]);
    for (const char *name : {"e50", "flake", "e1000", "e1086"}) {
        if (!wanted(argc, argv, name))
            continue;
        const auto l = test::readLocationFile(dir + "/" + name + ".txt");
        const bool huge = std::string(name) == "e1086";
        measure(name, {1, l.at("re"), l.at("im"), l.at("zoom"), 0, 0, std::stoi(l.at("iterations")), huge ? 256 : 640,
                       huge ? 256 : 360, std::stod(l.at("escape"))},
                huge ? samples / 4 : samples);
    }
    const char *kinds[] = {"julia", "mandelbrot2", "mandelbrot3"};
    const struct {
        const char *zoom;
        long bits;
        std::int32_t iterations;
    } depths[] = {{"1e20", 200, 400}, {"1e300", 1100, 3000}, {"1e5000", 16800, 16000}};
    for (std::int32_t kind = 0; kind < 3; ++kind)
        for (const auto &d : depths) {
            const std::string name = std::string(kinds[kind]) + "-" + d.zoom;
            if (!wanted(argc, argv, name))
                continue;
            const test::BoundaryPoint p = test::boundaryPoint(kind, d.bits);
            const bool deepest = d.bits > 10000;
            measure(name, {kind, p.re, p.im, d.zoom, test::kLocationJuliaRe, test::kLocationJuliaIm, d.iterations,
                           deepest ? 160 : 320, deepest ? 90 : 180, 4},
                    deepest ? samples / 10 : samples);
        }
    return 0;
}
