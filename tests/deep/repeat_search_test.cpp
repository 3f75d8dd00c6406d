// A pixel whose state (m, delta, orbit) comes back bit for bit repeats for
// ever: the search that finds it ends the pixel early with exactly the
// count, final modulus and last state it reaches taking every step.

#include "deep/deep_kernels.h"
#include "deep/deep_setup.h"

#include <gtest/gtest.h>

#include <bit>

namespace moravel::deep {
namespace {

DecimalNumber number(const char *text) { return *readDecimal(text).number; }

struct Ends {
    std::vector<std::int32_t> counts;
    std::vector<float> moduli;
    std::vector<double> endRe, endIm;
    std::vector<std::int64_t> endM;
    DeepTally tally;
};

Ends follow(const DeepSetup &setup, const DeepReference<double> &reference, bool search)
{
    const DeepView &v = setup.view;
    std::vector<double> re, im;
    for (std::int32_t j = 0; j < v.height; ++j)
        for (std::int32_t i = 0; i < v.width; ++i) {
            re.push_back(Arithmetic<double>::fromWide(wide::plus(setup.offset[0], columnDelta(i, v.width, setup.spacing))));
            im.push_back(Arithmetic<double>::fromWide(wide::plus(setup.offset[1], rowDelta(j, v.height, setup.spacing))));
        }
    Ends e;
    e.counts.resize(re.size());
    e.moduli.resize(re.size());
    e.endRe.resize(re.size());
    e.endIm.resize(re.size());
    e.endM.resize(re.size());
    DeepJob<double> job;
    job.kind = v.kind;
    job.iterations = v.iterations;
    job.reference = &reference;
    job.bilinear = v.location.bilinear;
    job.repeatSearch = search;
    job.deltaRe = re.data();
    job.deltaIm = im.data();
    job.count = static_cast<std::int64_t>(re.size());
    job.counts = e.counts.data();
    job.moduli = e.moduli.data();
    job.endRe = e.endRe.data();
    job.endIm = e.endIm.data();
    job.endM = e.endM.data();
    job.tally = &e.tally;
    EXPECT_TRUE(runKernel(deep_kernels::plain(), job));
    return e;
}

TEST(RepeatSearch, EndsEveryRepeatingPixelWhereTakingEveryStepWould)
{
    // Views whose reference point lies just outside the set, with pixels
    // inside: those rebase each time the reference's orbit ends, and once
    // their z has settled on its cycle the state after a rebase comes back.
    // Next to the cusp of the main cardioid, in the valley at -0.75, at the
    // cubic set's tip; the Julia set's pixels follow its critical orbit,
    // which never ends, and do not repeat (the search must change nothing).
    // With the bilinear steps and without, for several N.
    const struct {
        std::int32_t kind;
        const char *re;
        const char *im;
    } views[] = {{kMandelbrot2, "0.2502", "0"}, {kMandelbrot2, "-0.75", "0.0021"}, {kMandelbrot3, "0.3851", "0"},
                 {kJulia, "0.05", "0.02"}};
    int repeated = 0;
    for (const auto &view : views) {
        for (const bool bilinear : {true, false}) {
            for (const std::int32_t iterations : {5000, 5001, 20011}) {
                DeepView v;
                v.kind = view.kind;
                v.re_c = -0.1;  // the Julia set's c: an attracting cycle
                v.im_c = 0.2;
                v.location.centre = {number(view.re), number(view.im)};
                v.location.zoom = number("1000");
                v.location.bilinear = bilinear;
                v.iterations = iterations;
                v.width = 7;
                v.height = 5;
                const DeepSetup setup = std::get<DeepSetup>(setUpDeepView(v));
                const std::optional<DeepReference<double>> reference = buildReference<double>(setup, nullptr);
                ASSERT_TRUE(reference);
                const Ends searched = follow(setup, *reference, true);
                const Ends walked = follow(setup, *reference, false);
                SCOPED_TRACE(testing::Message() << view.re << " " << view.im << " N " << iterations
                                                << (bilinear ? "" : " single"));
                EXPECT_EQ(searched.counts, walked.counts);
                EXPECT_EQ(searched.endM, walked.endM);
                for (std::size_t k = 0; k < searched.counts.size(); ++k) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(searched.moduli[k]), std::bit_cast<std::uint32_t>(walked.moduli[k]));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(searched.endRe[k]), std::bit_cast<std::uint64_t>(walked.endRe[k]));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(searched.endIm[k]), std::bit_cast<std::uint64_t>(walked.endIm[k]));
                }
                EXPECT_EQ(searched.tally.iterations, walked.tally.iterations);
                if (searched.tally.steps < walked.tally.steps / 2)
                    ++repeated;
            }
        }
    }
    // The search did skip where pixels repeat.
    EXPECT_GE(repeated, 6);
}

} // namespace
} // namespace moravel::deep
