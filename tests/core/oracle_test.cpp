// The renderer against the MPFR account of its arithmetic (extended_oracle.h):
// escape counts, grey levels and faults of single points of all three kinds,
// whole pictures with their faults, through the render driver and the row
// pool, and the golden pictures' fingerprints.

#include "core/escape.h"
#include "core/orbit_step.h"
#include "core/x87_status.h"
#include "rows/render_driver.h"
#include "rows/row_pool.h"
#include "tests/core/golden_views.h"
#include "tests/support/extended_oracle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char *faultName(FpFault f)
{
    switch (f) {
    case FpFault::None:
        return "none";
    case FpFault::ZeroDivide:
        return "zero divide";
    case FpFault::InvalidOp:
        return "invalid";
    case FpFault::Overflow:
        return "overflow";
    }
    return "?";
}

std::string pointText(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t n)
{
    char text[200];
    std::snprintf(text, sizeof text, "kind %d at (%a, %a) c (%a, %a) N %d", kind, x, y, cr, ci, n);
    return text;
}

void expectSameCount(std::int32_t kind, double x, double y, double cr, double ci, std::int32_t iterations)
{
    const test::oracle::Count expected = test::oracle::escapeCount(kind, x, y, cr, ci, iterations);
    const EscapeResult got = escapeCount(kind, x, y, cr, ci, iterations);
    EXPECT_EQ(faultName(got.fault), faultName(expected.fault)) << pointText(kind, x, y, cr, ci, iterations);
    if (expected.fault == FpFault::None) {
        EXPECT_EQ(got.n, expected.n) << pointText(kind, x, y, cr, ci, iterations);
    }
}

// The x87 flags of a piece of work as faults, as bits 1 << FpFault.
unsigned faultBits(unsigned flags)
{
    unsigned bits = 0;
    if (flags & x87::kInvalid)
        bits |= 1u << unsigned(FpFault::InvalidOp);
    if (flags & x87::kZeroDivide)
        bits |= 1u << unsigned(FpFault::ZeroDivide);
    if (flags & x87::kOverflow)
        bits |= 1u << unsigned(FpFault::Overflow);
    return bits;
}

template <std::int32_t Kind>
void expectSameStep(double zr, double zi, double cr, double ci)
{
    const test::oracle::Step expected = test::oracle::step(Kind, zr, zi, cr, ci);
    double r = zr, i = zi;
    x87::clearFlags(r, i, cr, ci);
    orbit::step<Kind>(r, i, cr, ci);
    const unsigned raised = faultBits(x87::faultFlags(r, i));
    const std::string what = pointText(Kind, zr, zi, cr, ci, 1);
    EXPECT_EQ(raised, expected.raised) << what;
    if (!std::isnan(expected.zr))
        EXPECT_EQ(r, expected.zr) << what;
    else
        EXPECT_TRUE(std::isnan(r)) << what;
    if (!std::isnan(expected.zi))
        EXPECT_EQ(i, expected.zi) << what;
    else
        EXPECT_TRUE(std::isnan(i)) << what;
}

// One step, bit for bit, with the flags the x87 unit raises: parts inside
// the disc, where the last bits of the extended results decide the stored
// double now and then, and parts so large that the cube or the square
// overflows or meets infinity minus infinity.
TEST(Oracle, StepsAreTheOraclesBitForBit)
{
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> inside(-1.5, 1.5);
    const double large[] = {1e103, -1e103, 1e154, -1e160, DBL_MAX, kInf, -kInf, kNaN, 1e-170, DBL_TRUE_MIN};
    const auto part = [&] { return random() % 8 == 0 ? large[random() % std::size(large)] : inside(random); };
    unsigned seen = 0;
    for (int k = 0; k < 60000; ++k) {
        const double zr = part(), zi = part(), cr = part(), ci = part();
        expectSameStep<kMandelbrot2>(zr, zi, cr, ci);
        expectSameStep<kMandelbrot3>(zr, zi, cr, ci);
        seen |= test::oracle::step(kMandelbrot3, zr, zi, cr, ci).raised;
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(seen, (1u << unsigned(FpFault::InvalidOp)) | (1u << unsigned(FpFault::Overflow)));
}

// Points near the edge of each set, where the counts spread over the whole
// range and depend on every rounding.
TEST(Oracle, RandomPointsNearTheSetsCountTheSame)
{
    struct Region {
        std::int32_t kind;
        double re0, re1, im0, im1, cr, ci;
    };
    const Region regions[] = {
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569},
        {kJulia, -1, 1, -1, 1, -0.5, 0.55},
        {kMandelbrot2, -2, 0.5, -1.2, 1.2, 0, 0},
        {kMandelbrot2, -0.76, -0.74, 0.05, 0.15, 0, 0},
        {kMandelbrot3, -1.2, 1.2, -1.2, 1.2, 0, 0},
    };
    std::mt19937_64 random(20261222);
    for (const Region &r : regions) {
        std::uniform_real_distribution<double> re(r.re0, r.re1), im(r.im0, r.im1);
        for (int k = 0; k < 150; ++k) {
            const std::int32_t iterations = k % 3 == 0 ? 3000 : 1 + static_cast<std::int32_t>(random() % 400);
            expectSameCount(r.kind, re(random), im(random), r.cr, r.ci, iterations);
        }
    }
}

// Inputs at the ends of the double range: subnormals, the largest values,
// infinities and NaNs, as coordinates and as the Julia constant. The counts
// and the faults must agree, and every kind of outcome must occur.
TEST(Oracle, ExtremePointsCountAndFaultTheSame)
{
    const double extremes[] = {0.0,     -0.0,    DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e-310, DBL_MIN, 1e-160,
                               0.5,     -0.75,   1.0,          1.4,           -1.9,   2.0,     1e103,
                               -1e103,  1e154,   DBL_MAX,      -DBL_MAX,      kInf,   -kInf,   kNaN};
    std::mt19937_64 random(7);
    const auto pick = [&] {
        if (random() % 4 == 0)
            return std::uniform_real_distribution<double>(-1.5, 1.5)(random);
        return extremes[random() % std::size(extremes)];
    };
    std::map<FpFault, int> seen;
    for (int k = 0; k < 3000; ++k) {
        const auto kind = static_cast<std::int32_t>(k % 3);
        const double x = pick(), y = pick(), cr = pick(), ci = pick();
        const std::int32_t iterations = k % 7 == 0 ? 0 : 1 + static_cast<std::int32_t>(random() % 60);
        expectSameCount(kind, x, y, cr, ci, iterations);
        ++seen[test::oracle::escapeCount(kind, x, y, cr, ci, iterations).fault];
    }
    EXPECT_GT(seen[FpFault::None], 100);
    EXPECT_GT(seen[FpFault::InvalidOp], 100);
}

TEST(Oracle, GreyLevelsAgree)
{
    const std::int32_t counts[] = {1, 2, 3, 7, 100, 255, 256, 1000, 65535, 65536, 65537, 100000, 1 << 24,
                                   std::numeric_limits<std::int32_t>::max()};
    std::mt19937_64 random(3);
    for (const std::int32_t limit : counts) {
        std::vector<std::int32_t> ns = {0, 1, limit / 3, limit / 2, limit - 1, limit};
        for (int k = 0; k < 200; ++k)
            ns.push_back(static_cast<std::int32_t>(random() % (static_cast<std::uint64_t>(limit) + 1)));
        for (std::int32_t n = 0; limit <= 1000 && n <= limit; ++n)
            ns.push_back(n);
        for (const std::int32_t n : ns) {
            const test::oracle::Grey expected = test::oracle::greyLevel(n, limit);
            const GreyResult got = greyLevel(n, limit);
            ASSERT_EQ(expected.fault, FpFault::None) << n << " / " << limit;
            EXPECT_EQ(got.fault, FpFault::None) << n << " / " << limit;
            EXPECT_EQ(int(got.g), int(expected.g)) << n << " / " << limit;
        }
    }
    // No steps: 0 / 0 is invalid, n / 0 divides by zero, a negative N gives white.
    const struct {
        std::int32_t n, limit;
    } edges[] = {{0, 0}, {5, 0}, {0, -1}, {0, std::numeric_limits<std::int32_t>::min()}};
    for (const auto &e : edges) {
        const test::oracle::Grey expected = test::oracle::greyLevel(e.n, e.limit);
        const GreyResult got = greyLevel(e.n, e.limit);
        EXPECT_EQ(faultName(got.fault), faultName(expected.fault)) << e.n << " / " << e.limit;
        EXPECT_EQ(int(got.g), int(expected.g)) << e.n << " / " << e.limit;
    }
    EXPECT_EQ(test::oracle::greyLevel(0, 0).fault, FpFault::InvalidOp);
    EXPECT_EQ(test::oracle::greyLevel(5, 0).fault, FpFault::ZeroDivide);
}

// What the render driver gives a sink: the rows, the bar positions, the end.
struct DrivenPicture : RowSink {
    explicit DrivenPicture(const PictureParams &v) : width(v.width)
    {
        if (v.width > 0 && v.height > 0)
            grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    }
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        std::copy(levels, levels + written, grey.begin() + std::ptrdiff_t(row) * width);
        pixels += written;
    }
    bool rowFinished(std::int32_t, std::int32_t bar) override
    {
        bars.push_back(bar);
        return true;
    }
    std::int32_t width;
    std::vector<std::uint8_t> grey;
    std::vector<std::int32_t> bars;
    std::int32_t pixels = 0;
};

void expectSamePicture(RowPool &pool, const PictureParams &v, const std::string &what)
{
    const test::oracle::Picture expected = test::oracle::picture(v);
    DrivenPicture got(v);
    const DrawOutcome outcome = drawPicture(pool, v, got);
    EXPECT_EQ(faultName(outcome.fault), faultName(expected.fault)) << what;
    EXPECT_EQ(outcome.end == DrawOutcome::End::UnknownKind, !expected.drawn && expected.fault == FpFault::None)
        << what;
    if (expected.drawn) {
        EXPECT_EQ(got.pixels, expected.pixels) << what;
        EXPECT_EQ(got.grey, expected.grey) << what;
        EXPECT_EQ(got.bars, expected.bars) << what;
    }
}

std::string viewText(const PictureParams &v)
{
    char text[300];
    std::snprintf(text, sizeof text, "kind %d re %a .. %a im %a .. %a c (%a, %a) N %d, %d x %d", v.kind, v.re_min,
                  v.re_max, v.im_min, v.im_max, v.re_c, v.im_c, v.iterations, v.width, v.height);
    return text;
}

// Small pictures with bounds at the ends of the range: step sizes and
// coordinates that overflow, divisions by a zero size, 0 / 0, infinities
// that meet, NaN constants, and no steps at all, on one thread and on four.
TEST(Oracle, PicturesAtTheEdgesFaultWhereTheOracleDoes)
{
    const double bounds[] = {0.0, 1.0, -1.5, 1.5, DBL_MAX, -DBL_MAX, DBL_MAX / 3, -DBL_MAX / 3, kInf, -kInf, kNaN};
    const std::int32_t sizes[] = {0, 1, 2, 3, 5};
    const std::int32_t counts[] = {0, -3, 1, 20};
    std::mt19937_64 random(11);
    std::map<FpFault, int> seen;
    RowPool one(1), four(4);
    for (int k = 0; k < 600; ++k) {
        PictureParams v;
        v.kind = static_cast<std::int32_t>(random() % 4);  // 3 is no fractal
        v.re_min = bounds[random() % std::size(bounds)];
        v.re_max = bounds[random() % std::size(bounds)];
        v.im_min = bounds[random() % std::size(bounds)];
        v.im_max = bounds[random() % std::size(bounds)];
        v.re_c = random() % 5 == 0 ? kNaN : 0.3;
        v.im_c = 0.5;
        v.iterations = counts[random() % std::size(counts)];
        v.width = sizes[random() % std::size(sizes)];
        v.height = sizes[random() % std::size(sizes)];
        expectSamePicture(k % 2 ? one : four, v, viewText(v));
        ++seen[test::oracle::picture(v).fault];
    }
    for (const FpFault f : {FpFault::None, FpFault::ZeroDivide, FpFault::InvalidOp, FpFault::Overflow})
        EXPECT_GT(seen[f], 10) << faultName(f);
}

// Pictures near the sets through the pool's fast rows, with counts on both
// sides of 65536, where the grey levels are looked up in a table or formed
// per pixel, and a fault late in a row.
TEST(Oracle, PicturesThroughThePoolAgree)
{
    const PictureParams views[] = {
        {kMandelbrot2, -0.80, -0.70, 0.05, 0.15, 0, 0, 500, 40, 30},
        {kMandelbrot2, -1.78, -1.76, -0.01, 0.01, 0, 0, 65536, 12, 8},
        {kMandelbrot2, 0.40, 0.55, -0.3, 0.3, 0, 0, 70000, 12, 8},
        {kMandelbrot3, -0.6, 0.6, 0.4, 1.0, 0, 0, 300, 40, 20},
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 50, 50},
        {kJulia, -1.2, 1.2, -1.0, 1.0, -0.5, 0.55, 800, 40, 30},
        // dx = DBL_MAX / 3 is rounded up, so the advance after the last
        // column of the first row overflows.
        {kMandelbrot2, 0, DBL_MAX, -1, 1, 0, 0, 100, 3, 4},
    };
    RowPool pool(4);
    for (const PictureParams &v : views)
        expectSamePicture(pool, v, viewText(v));
    EXPECT_EQ(test::oracle::picture(views[std::size(views) - 1]).fault, FpFault::Overflow);
    EXPECT_EQ(test::oracle::picture(views[std::size(views) - 1]).pixels, 3);
}

class GoldenOracle : public ::testing::TestWithParam<std::pair<const PictureParams *, std::uint64_t>> {};

// The golden fingerprints are the oracle's pictures too.
TEST_P(GoldenOracle, FingerprintIsTheOracles)
{
    const test::oracle::Picture p = test::oracle::picture(*GetParam().first);
    ASSERT_EQ(p.fault, FpFault::None);
    EXPECT_EQ(test::fingerprint(p.grey), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenOracle,
    ::testing::Values(std::pair{&test::golden::kDefaultJulia, test::golden::kDefaultJuliaPrint},
                      std::pair{&test::golden::kMandelbrot2OnExactGrid, test::golden::kMandelbrot2OnExactGridPrint},
                      std::pair{&test::golden::kMandelbrot2Deep, test::golden::kMandelbrot2DeepPrint},
                      std::pair{&test::golden::kMandelbrot3Whole, test::golden::kMandelbrot3WholePrint}));

} // namespace
} // namespace moravel
