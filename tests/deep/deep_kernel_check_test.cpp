// The deep kernels against the plain entry, the written algorithm: every
// kernel of the table, for every form it takes on, on rows of random deep
// views of the three kinds and on the pixels where a kernel could go wrong,
// must give every pixel the plain entry's count and final modulus, bit for
// bit, and the same tally of steps; each call goes through the checked call
// (tests/rows/checked_call.h), which sees that the kernel gives back the
// registers, flags and control words it must. A kernel that this CPU
// cannot run fails here instead of going untested.

#include "deep/deep_kernels.h"
#include "deep/deep_setup.h"
#include "tests/rows/checked_call.h"
#include "tests/support/deep_locations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

namespace moravel::deep {
namespace {

DecimalNumber number(const std::string &text) { return *readDecimal(text).number; }

template <typename Real> Real inForm(const WideReal &v) { return Arithmetic<Real>::fromWide(v); }

// A row of pixels of a view: each row's deltas as the deep rows form them,
// and then the hard ones.
template <typename Real> struct Pixels {
    std::vector<Real> re, im;
};

template <typename Real> Pixels<Real> pixelsOf(const DeepSetup &setup, std::mt19937_64 &random)
{
    using A = Arithmetic<Real>;
    const DeepView &v = setup.view;
    Pixels<Real> p;
    for (std::int32_t j = 0; j < v.height; ++j)
        for (std::int32_t i = 0; i < v.width; ++i) {
            p.re.push_back(A::add(inForm<Real>(setup.offset[0]), inForm<Real>(columnDelta(i, v.width, setup.spacing))));
            p.im.push_back(A::add(inForm<Real>(setup.offset[1]), inForm<Real>(rowDelta(j, v.height, setup.spacing))));
        }
    // The reference point itself, both zeros, and deltas far past the picture.
    const Real zero = A::zero();
    const Real negativeZero = A::sub(zero, A::fromWide(wide::fromDouble(0.0)));
    for (const auto &[re, im] : {std::pair{zero, zero}, std::pair{negativeZero, zero}, std::pair{zero, negativeZero}}) {
        p.re.push_back(re);
        p.im.push_back(im);
    }
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int k = 0; k < 8; ++k) {
        const WideReal far = wide::scaled(wide::fromDouble(unit(random)), static_cast<int>(setup.boundExponent) + k * 3);
        p.re.push_back(inForm<Real>(far));
        p.im.push_back(inForm<Real>(wide::scaled(far, -k)));
    }
    return p;
}

template <typename Real> struct Results {
    std::vector<std::int32_t> counts;
    std::vector<float> moduli;
    std::vector<Real> endRe, endIm;
    std::vector<std::int64_t> endM;
    DeepTally tally;
};

template <typename Real>
Results<Real> run(const DeepKernel &kernel, const DeepReference<Real> &reference, const DeepSetup &setup,
            const Pixels<Real> &pixels, bool checked, unsigned &faults)
{
    Results<Real> r;
    r.counts.assign(pixels.re.size(), -1);
    r.moduli.assign(pixels.re.size(), -1);
    r.endRe.assign(pixels.re.size(), Arithmetic<Real>::fromInt(7));
    r.endIm.assign(pixels.re.size(), Arithmetic<Real>::fromInt(7));
    r.endM.assign(pixels.re.size(), -1);
    DeepJob<Real> job;
    job.kind = setup.view.kind;
    job.iterations = setup.view.iterations;
    job.reference = &reference;
    job.bilinear = setup.view.location.bilinear;
    job.deltaRe = pixels.re.data();
    job.deltaIm = pixels.im.data();
    job.count = static_cast<std::int64_t>(pixels.re.size());
    job.counts = r.counts.data();
    job.moduli = r.moduli.data();
    job.tally = &r.tally;
    job.endRe = r.endRe.data();
    job.endIm = r.endIm.data();
    job.endM = r.endM.data();
    const auto function = formOf(kernel, job);
    if (!checked) {
        EXPECT_TRUE(function(job));
        return r;
    }
    int result = 0;
    faults |= test::checkedCall(reinterpret_cast<const void *>(function), &job, nullptr, nullptr, result);
    EXPECT_TRUE(result & 0xFF) << "the kernel says it was stopped";
    return r;
}

// Random views of the form, of each kind: centres near the sets'
// boundaries, zooms across the form's depths, many iteration counts, escape
// bounds, a reference point of their own and single steps now and then.
template <typename Real> std::vector<DeepSetup> randomViews(std::int32_t kind, int count, std::mt19937_64 &random)
{
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    const std::int32_t iterations[] = {-3, 0, 1, 2, 7, 64, 300, 1000, 4000};
    const double bounds[] = {2, 4, 1e10};
    std::vector<DeepSetup> setups;
    while (static_cast<int>(setups.size()) < count) {
        DeepView v;
        v.kind = kind;
        v.re_c = test::kLocationJuliaRe;
        v.im_c = test::kLocationJuliaIm;
        int exponent = 0;  // of the zoom, in decimal
        if constexpr (std::is_same_v<Real, double>)
            exponent = 14 + pick(random) % 14;
        else if constexpr (std::is_same_v<Real, long double>)
            exponent = 32 + pick(random) % 400;
        else
            exponent = 4830 + pick(random) % 60;
        const test::BoundaryPoint point = test::boundaryPoint(kind, static_cast<long>(exponent * 3.33) + 80);
        v.location.centre = {number(point.re), number(point.im)};
        v.location.zoom = number((pick(random) % 2 ? "3.7e" : "1e") + std::to_string(exponent));
        v.location.escape = bounds[pick(random) % 3];
        v.location.bilinear = pick(random) % 4 != 0;
        if (pick(random) % 4 == 0)
            v.location.reference = {number(point.re), number(point.im + "1")};  // a digit further on
        v.iterations = iterations[pick(random) % 9];
        v.width = 1 + pick(random) % 23;
        v.height = 1 + pick(random) % 5;
        auto setup = setUpDeepView(v);
        if (auto *s = std::get_if<DeepSetup>(&setup); s && s->form == Arithmetic<Real>::kForm)
            setups.push_back(std::move(*s));
    }
    return setups;
}

template <typename Real> void checkForm(const DeepKernel &kernel)
{
    const DeepKernel &plain = deep_kernels::plain();
    std::mt19937_64 random(31);
    unsigned faults = 0;
    for (const std::int32_t kind : {kJulia, kMandelbrot2, kMandelbrot3}) {
        for (const DeepSetup &setup : randomViews<Real>(kind, 60, random)) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", zoom " << decimalText(setup.view.location.zoom)
                                            << ", N " << setup.view.iterations << ", E " << setup.view.location.escape
                                            << (setup.view.location.bilinear ? "" : ", single steps"));
            const std::optional<DeepReference<Real>> reference = buildReference<Real>(setup, nullptr);
            ASSERT_TRUE(reference);
            const Pixels<Real> pixels = pixelsOf<Real>(setup, random);
            const Results<Real> want = run(plain, *reference, setup, pixels, false, faults);
            const Results<Real> got = run(kernel, *reference, setup, pixels, true, faults);
            for (std::size_t k = 0; k < pixels.re.size(); ++k) {
                ASSERT_EQ(got.counts[k], want.counts[k]) << "pixel " << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.moduli[k]), std::bit_cast<std::uint32_t>(want.moduli[k]))
                    << "pixel " << k;
                // The last state, bit for bit.
                ASSERT_EQ(got.endM[k], want.endM[k]) << "pixel " << k;
                ASSERT_TRUE(Arithmetic<Real>::same(got.endRe[k], want.endRe[k])) << "pixel " << k;
                ASSERT_TRUE(Arithmetic<Real>::same(got.endIm[k], want.endIm[k])) << "pixel " << k;
            }
            EXPECT_EQ(got.tally.steps, want.tally.steps);
            EXPECT_EQ(got.tally.bilinearSteps, want.tally.bilinearSteps);
            EXPECT_EQ(got.tally.iterations, want.tally.iterations);
        }
    }
    EXPECT_EQ(faults, 0u) << test::callFaultText(faults);
}

TEST(DeepKernelCheck, EveryKernelIsThePlainEntryBitForBit)
{
    for (const DeepKernel *kernel : deep_kernels::built()) {
        SCOPED_TRACE(kernel->name);
        ASSERT_TRUE(kernel->supported()) << "this CPU cannot run " << kernel->name << ", so it goes untested";
        if (kernel == &deep_kernels::plain())
            continue;
        if (kernel->doubleForm)
            checkForm<double>(*kernel);
        if (kernel->extendedForm)
            checkForm<long double>(*kernel);
        if (kernel->wideForm)
            checkForm<WideReal>(*kernel);
    }
}

TEST(DeepKernelCheck, TheTableIsThePlainEntryFirstAndNamesEveryKernel)
{
    ASSERT_FALSE(deep_kernels::built().empty());
    EXPECT_EQ(deep_kernels::built().front(), &deep_kernels::plain());
    for (const DeepKernel *kernel : deep_kernels::built())
        EXPECT_EQ(deep_kernels::named(kernel->name), kernel);
    EXPECT_EQ(deep_kernels::named("no such kernel"), nullptr);
#if MORAVEL_AVX2_KERNEL
    EXPECT_NE(deep_kernels::named("avx2"), nullptr);
#endif
}

// A stop asked for while a kernel runs ends the row early, with false.
TEST(DeepKernelCheck, EveryKernelStopsWhenAsked)
{
    DeepView v;
    v.kind = kMandelbrot2;
    v.location.centre = {number("-1"), number("0")};  // never escapes: every step to N
    v.location.zoom = number("1e20");
    v.location.bilinear = false;
    v.iterations = 1000000;
    v.width = 8;
    v.height = 1;
    const DeepSetup setup = std::get<DeepSetup>(setUpDeepView(v));
    const std::optional<DeepReference<double>> reference = buildReference<double>(setup, nullptr);
    ASSERT_TRUE(reference);
    std::mt19937_64 random(5);
    const Pixels<double> pixels = pixelsOf<double>(setup, random);
    for (const DeepKernel *kernel : deep_kernels::built()) {
        std::vector<std::int32_t> counts(pixels.re.size());
        std::vector<float> moduli(pixels.re.size());
        const std::atomic<bool> stop{true};
        DeepJob<double> job;
        job.kind = v.kind;
        job.iterations = v.iterations;
        job.reference = &*reference;
        job.bilinear = false;
        job.deltaRe = pixels.re.data();
        job.deltaIm = pixels.im.data();
        job.count = static_cast<std::int64_t>(pixels.re.size());
        job.counts = counts.data();
        job.moduli = moduli.data();
        job.stops.request = &stop;
        EXPECT_FALSE(runKernel(*kernel, job)) << kernel->name;
    }
}

} // namespace
} // namespace moravel::deep
