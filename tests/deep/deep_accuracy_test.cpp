// Deep pictures against the true ones: sampled pixels of deep views of the
// three kinds (at 1e20, 1e300 and 1e5000, one view in each form) and of the
// community's locations, against their points iterated directly in MPFR at
// twice and three times the reference orbit's precision. Pixels where the
// two disagree are chaotic and left out; of the rest, none may differ, with
// the bilinear steps and without. (bench/deep_accuracy measures a thousand
// pixels a view.)

#include "deep/deep_picture.h"
#include "tests/support/deep_locations.h"
#include "tests/support/deep_oracle.h"
#include "tests/support/deep_pictures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

namespace moravel::deep {
namespace {

struct AccuracyCase {
    const char *name;
    test::DeepOracleView oracle;
    int samples;
};

void expectTheTruePicture(const AccuracyCase &c)
{
    SCOPED_TRACE(c.name);
    DeepSetup setup;
    const std::vector<std::int32_t> withSteps = test::deepCounts(c.oracle, true, setup);
    const std::vector<std::int32_t> singleSteps = test::deepCounts(c.oracle, false, setup);
    const mpfr_prec_t precision = setup.precision;
    ASSERT_EQ(withSteps.size(), static_cast<std::size_t>(c.oracle.width) * static_cast<std::size_t>(c.oracle.height));

    std::mt19937 random(2027);
    std::vector<std::pair<int, int>> pixels;
    for (int k = 0; k < c.samples; ++k) {
        // One draw after the other: the order of a call's arguments is the compiler's.
        const int i = static_cast<int>(random() % static_cast<unsigned>(c.oracle.width));
        const int j = static_cast<int>(random() % static_cast<unsigned>(c.oracle.height));
        pixels.emplace_back(i, j);
    }
    std::vector<std::int32_t> twice(pixels.size()), thrice(pixels.size());
    // Two threads, for the machines the tests run on.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = static_cast<std::size_t>(t); k < pixels.size(); k += 2) {
                twice[k] = test::deepOracleCount(c.oracle, pixels[k].first, pixels[k].second, 2 * precision);
                thrice[k] = test::deepOracleCount(c.oracle, pixels[k].first, pixels[k].second, 3 * precision);
            }
        });
    for (std::thread &t : threads)
        t.join();

    int compared = 0;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        if (twice[k] != thrice[k])
            continue;  // chaotic
        ++compared;
        const auto at = static_cast<std::size_t>(pixels[k].second) * static_cast<std::size_t>(c.oracle.width)
                        + static_cast<std::size_t>(pixels[k].first);
        EXPECT_EQ(singleSteps[at], twice[k]) << "single steps, pixel " << pixels[k].first << "," << pixels[k].second;
        EXPECT_EQ(withSteps[at], twice[k]) << "bilinear steps, pixel " << pixels[k].first << "," << pixels[k].second;
    }
    // A view of one count everywhere would prove little.
    EXPECT_GE(compared, c.samples * 3 / 4);
    EXPECT_GE(std::set<std::int32_t>(withSteps.begin(), withSteps.end()).size(), 2u);
}

test::DeepOracleView boundaryView(std::int32_t kind, const char *zoom, long bits, std::int32_t iterations,
                                  std::int32_t width, std::int32_t height)
{
    const test::BoundaryPoint p = test::boundaryPoint(kind, bits);
    return {kind, p.re, p.im, zoom, test::kLocationJuliaRe, test::kLocationJuliaIm, iterations, width, height, 4};
}

// Each kind in each form: double at 1e20, extended at 1e300, wide at 1e5000.
TEST(DeepAccuracy, OfTheThreeKindsInEveryFormIsTheTruePicture)
{
    for (const std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        const AccuracyCase cases[] = {
            {"1e20", boundaryView(kind, "1e20", 200, 300, 48, 32), 24},
            {"1e300", boundaryView(kind, "1e300", 1100, 2000, 24, 16), 10},
            {"1e5000", boundaryView(kind, "1e5000", 16800, 16000, 12, 8), 3},
        };
        for (const AccuracyCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind);
            expectTheTruePicture(c);
        }
    }
}

TEST(DeepAccuracy, OfTheCommunitysLocationsIsTheTruePicture)
{
    const struct {
        const char *name;
        int samples;
    } locations[] = {{"e50", 8}, {"flake", 8}, {"e1000", 4}};
    for (const auto &l : locations) {
        const auto values = test::readLocationFile(std::string(MORAVEL_LOCATIONS_DIR) + "/" + l.name + ".txt");
        ASSERT_FALSE(values.empty()) << l.name;
        const test::DeepOracleView view{kMandelbrot2, values.at("re"), values.at("im"), values.at("zoom"), 0, 0,
                                        std::stoi(values.at("iterations")), 48, 27, std::stod(values.at("escape"))};
        expectTheTruePicture({l.name, view, l.samples});
    }
}

} // namespace
} // namespace moravel::deep
