// The row kernels against the plain loop: every kernel of the table, on
// random points and on the sets where a kernel could go wrong, must give
// every point the plain loop entry's escape count and final z, bit for bit,
// and raise the x87 fault flags it raises; assembly rounds must give back
// what the ABI says (checked_call.h). A kernel that this CPU cannot run
// fails here instead of going untested. The cases made for the search for
// repeated states are in cycle_check_test.cpp; timing is the benchmark's.

#include "core/orbit_step.h"
#include "core/x87_status.h"
#include "rows/row_kernels.h"
#include "tests/rows/checked_call.h"
#include "tests/rows/kernel_checker.h"

#include <gtest/gtest.h>
#include <x86intrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Batch> randomBatches(int count, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coord(-2.1, 2.1);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> width(1, 200);
    const std::int32_t iterationChoices[] = {1, 2, 3, 5, 7, 10, 37, 100, 255, 1000};
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<Batch> batches;
    for (int k = 0; k < count; ++k) {
        Batch b;
        b.kind = static_cast<std::int32_t>(k % 3);
        b.iterations = iterationChoices[pick(rng)];
        b.y = coord(rng) * 0.7;
        b.cr = coord(rng) * 0.5;
        b.ci = coord(rng) * 0.5;
        const int w = width(rng);
        const double lo = coord(rng);
        b.x = xChain(lo, (unit(rng) * 3 + 1e-9) / w * (rng() % 4 == 0 ? -1 : 1), w);
        batches.push_back(b);
    }
    return batches;
}

using Wide = unsigned __int128;

// The point (A 2^-52, B 2^-52) when the plain loop's |c|^2 is at least 2
// although A^2 + B^2 is below 2^105 (so |c|^2 is below 2): A = isqrt(2^105 - B^2).
bool roundsUpToTwo(std::uint64_t b, std::pair<double, double> &point)
{
    const Wide rest = (static_cast<Wide>(1) << 105) - static_cast<Wide>(b) * b;
    auto a = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(rest)));
    while (static_cast<Wide>(a) * a > rest)
        --a;
    while (static_cast<Wide>(a + 1) * (a + 1) <= rest)
        ++a;
    if (static_cast<Wide>(a) * a == rest)
        return false;
    point = {std::ldexp(static_cast<double>(a), -52), std::ldexp(static_cast<double>(b), -52)};
    return orbit::modulus2(point.first, point.second) >= 2;
}

// Points c = (a, b) inside the circle whose |c|^2 the plain loop rounds up
// to 2, with b = B 2^-52 in [1, sqrt 2): half at random, half where even
// fma(a, a, b * b) falls below 2, as a screen against exactly 2 would see
// it. That happens when b * b rounds down by nearly half an ulp, that is for
// B whose square lies just below a tie modulo 2^52: with B = k 2^26 + r,
// B^2 = r^2 + k r 2^27 modulo 2^52, so k picks the residue. (A sum of the
// two squares each rounded in double never falls below 2 here: the smaller
// square's rounding error is below its grid, which the sum keeps.)
std::vector<std::pair<double, double>> roundedUpToTwo(std::size_t count)
{
    std::vector<std::pair<double, double>> found;
    std::pair<double, double> point;
    std::mt19937_64 rng(2026);
    std::uniform_int_distribution<std::uint64_t> large(std::uint64_t{1} << 52,
                                                       static_cast<std::uint64_t>(1.4142 * 0x1p52));
    while (found.size() < count / 2) {
        if (roundsUpToTwo(large(rng), point))
            found.push_back(point);
    }
    const std::uint64_t low26 = (std::uint64_t{1} << 25) - 1;  // modulo 2^25
    const std::uint64_t tie = std::uint64_t{1} << 51;
    for (std::uint64_t r = 1234567; found.size() < count; r += 2) {
        std::uint64_t inverse = r;  // of r modulo 2^64, by Newton's iteration
        for (int k = 0; k < 5; ++k)
            inverse *= 2 - r * inverse;
        const std::uint64_t square = (r * r) & ((std::uint64_t{1} << 52) - 1);
        // Residues T = square + i 2^27 in (2^51 - 2^40, 2^51).
        std::uint64_t t = tie - (std::uint64_t{1} << 40);
        t += (square - t) & ((std::uint64_t{1} << 27) - 1);
        for (; t < tie && found.size() < count; t += std::uint64_t{1} << 27) {
            const std::uint64_t k = (((t - square) >> 27) * inverse) & low26;
            const std::uint64_t b = (std::uint64_t{1} << 52) + (k << 26) + r;
            if (static_cast<double>(b) < 1.4142 * 0x1p52 && roundsUpToTwo(b, point) &&
                std::fma(point.first, point.first, point.second * point.second) < 2)
                found.push_back(point);
        }
    }
    return found;
}

// Rows whose first step lands on the circle |z|^2 = 2 or within a few ulps
// of it: for the Mandelbrot kinds z1 = c, and for Julia from z0 near 0,
// z1 = c (the cube of z0 is below half an ulp of c).
std::vector<Batch> nearTheCircle(std::size_t rowsPerKind)
{
    const std::vector<std::pair<double, double>> hard = roundedUpToTwo(rowsPerKind);
    std::vector<Batch> batches;
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (std::size_t k = 0; k < hard.size(); ++k) {
            // Both parts in both places, of both signs.
            const double a = k % 2 ? hard[k].first : hard[k].second;
            const double b = k % 2 ? hard[k].second : hard[k].first;
            std::vector<double> near;
            for (const double edge : {a, -a}) {
                double v = edge;
                for (int u = 0; u < 6; ++u)
                    v = std::nextafter(v, 0.0);
                for (int u = 0; u < 13; ++u, v = std::nextafter(v, edge * 2))
                    near.push_back(v);
            }
            Batch batch;
            batch.kind = kind;
            batch.iterations = 50;
            if (kind == kJulia) {
                // One row per c, of starts near 0.
                batch.cr = k % 4 < 2 ? a : -a;
                batch.ci = k % 3 ? b : -b;
                batch.y = 1e-7;
                batch.x = xChain(-2e-6, 1e-7, 40);
            } else {
                batch.y = k % 4 < 2 ? b : -b;
                batch.x = near;
            }
            batches.push_back(batch);
        }
    }
    return batches;
}

// How many of the batches' first steps a screen against exactly 2 in the
// AVX2 kernel's form would let through although the plain loop finds them
// outside.
int missedByAScreenAtTwo(const std::vector<Batch> &batches)
{
    int missed = 0;
    for (const Batch &b : batches) {
        for (const double x : b.x) {
            const double zr = b.kind == kJulia ? b.cr : x;
            const double zi = b.kind == kJulia ? b.ci : b.y;
            if (orbit::modulus2(zr, zi) >= 2 && std::fma(zr, zr, zi * zi) < 2)
                ++missed;
        }
    }
    return missed;
}

// Julia rows that start within a few ulps of the circle.
std::vector<Batch> juliaStartsOnTheCircle(int rows, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> im(-1.414, 1.414);
    std::vector<Batch> batches;
    for (int k = 0; k < rows; ++k) {
        Batch batch;
        batch.kind = kJulia;
        batch.iterations = 30;
        batch.y = im(rng);
        batch.cr = 0.1;
        batch.ci = -0.3;
        const double a = std::sqrt(2 - batch.y * batch.y) * (k % 2 ? -1 : 1);
        double v = a;
        for (int u = 0; u < 10; ++u)
            v = std::nextafter(v, 0.0);
        for (int u = 0; u < 21; ++u, v = std::nextafter(v, a * 2))
            batch.x.push_back(v);
        batches.push_back(batch);
    }
    return batches;
}

// Rows across the edge of the set, found by bisection with the plain loop:
// escape counts in the thousands, up to N = 20000.
std::vector<Batch> longOrbits()
{
    struct Edge {
        std::int32_t kind;
        double y, inside, outside, cr, ci;
    };
    const Edge edges[] = {
        {kMandelbrot2, 0.1, 0.0, 0.6, 0, 0},   {kMandelbrot2, 0.64, -0.1, -0.1 + 0.4, 0, 0},
        {kMandelbrot2, 0.0, -1.0, -2.5, 0, 0}, {kMandelbrot3, 0.1, 0.0, 1.0, 0, 0},
        {kMandelbrot3, 0.5, 0.0, -1.0, 0, 0},  {kJulia, 0.1, 0.0, 1.5, 0.1, 0.2},
    };
    const std::int32_t n = 20000;
    std::vector<Batch> batches;
    for (const Edge &e : edges) {
        double in = e.inside;
        double out = e.outside;
        for (int k = 0; k < 60; ++k) {
            const double mid = (in + out) / 2;
            (escapeCount(e.kind, mid, e.y, e.cr, e.ci, n).n == n ? in : out) = mid;
        }
        Batch b;
        b.kind = e.kind;
        b.iterations = n;
        b.y = e.y;
        b.cr = e.cr;
        b.ci = e.ci;
        b.x = xChain(in - 24e-10, 1e-10, 48);
        batches.push_back(b);
    }
    return batches;
}

// Denormal c and z0, zeros of both signs, and m exactly 2 (1 + 1).
std::vector<Batch> denormalsAndTwo()
{
    const std::vector<double> tiny = {4.9e-324, -4.9e-324, 1e-310, -2.2250738585072009e-308, 0.0, -0.0,
                                      1.0,      -1.0,      0.25,   DBL_MIN};
    std::vector<Batch> batches;
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (const double y : {4.9e-324, -1e-310, 0.0, -0.0, 1.0, -1.0}) {
            for (const double c : {4.9e-324, -1e-315, 0.0, 1.0}) {
                Batch b;
                b.kind = kind;
                b.iterations = 40;
                b.y = y;
                b.cr = c;
                b.ci = -c;
                b.x = tiny;
                batches.push_back(b);
            }
        }
    }
    return batches;
}

// Few points and few steps: the lanes fill partly, refill at once, and the
// run ends while most are idle.
std::vector<Batch> shortRuns()
{
    std::vector<Batch> batches;
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (std::int32_t n = 1; n <= 7; ++n) {
            for (int width = 1; width <= 40; ++width) {
                Batch b;
                b.kind = kind;
                b.iterations = n;
                b.y = 0.05 * n - 0.2;
                b.cr = -0.5;
                b.ci = 0.5;
                b.x = xChain(-1.9 + 0.01 * width, 2.8 / width, width);
                batches.push_back(b);
            }
        }
    }
    return batches;
}

// NaN, infinities and huge values, alone and among ordinary points.
std::vector<Batch> faultingInputs()
{
    const double special[] = {kNaN, -kNaN, std::numeric_limits<double>::signaling_NaN(), kInf, -kInf,
                              DBL_MAX, -DBL_MAX, 1e200, -1e155, 1.0};
    std::vector<Batch> batches;
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        for (const double v : special) {
            for (int place = 0; place < 4; ++place) {
                for (const bool alone : {true, false}) {
                    Batch b;
                    b.kind = kind;
                    b.iterations = 20;
                    b.y = 0.1;
                    b.cr = 0.3;
                    b.ci = -0.2;
                    b.x = alone ? std::vector<double>{0.2} : xChain(-1.2, 0.1, 24);
                    switch (place) {
                    case 0:
                        b.x[b.x.size() / 2] = v;
                        break;
                    case 1:
                        b.y = v;
                        break;
                    case 2:
                        b.cr = v;
                        break;
                    default:
                        b.ci = v;
                        break;
                    }
                    batches.push_back(b);
                }
            }
        }
    }
    return batches;
}

class KernelCheck : public testing::TestWithParam<const RowKernel *> {
protected:
    void SetUp() override
    {
        if (!GetParam()->supported())
            FAIL() << "this build contains the " << GetParam()->name
                   << " row kernel, but this CPU cannot run it, so it goes untested; configure with "
                      "-DMORAVEL_AVX2_KERNEL=OFF to leave it out";
    }
    const RowKernel &kernel() const { return *GetParam(); }
};

TEST_P(KernelCheck, RandomRows) { expectSame(kernel(), randomBatches(600, 20261222)); }

TEST_P(KernelCheck, NearTheCircle)
{
    const std::vector<Batch> batches = nearTheCircle(40);
    // The set is hard: a screen against exactly 2 would misjudge some.
    EXPECT_GE(missedByAScreenAtTwo(batches), 20);
    expectSame(kernel(), batches);
}

TEST_P(KernelCheck, JuliaStartsOnTheCircle) { expectSame(kernel(), juliaStartsOnTheCircle(200, 11)); }

TEST_P(KernelCheck, LongOrbits) { expectSame(kernel(), longOrbits()); }

TEST_P(KernelCheck, DenormalsAndExactlyTwo) { expectSame(kernel(), denormalsAndTwo()); }

TEST_P(KernelCheck, FewPointsFewSteps) { expectSame(kernel(), shortRuns()); }

TEST_P(KernelCheck, FaultingInputsRaiseTheSameFlags)
{
    const std::vector<Batch> batches = faultingInputs();
    // The inputs reach the invalid operation and runs without any fault.
    unsigned seen = 0;
    bool clean = false;
    for (const Batch &b : batches) {
        const unsigned flags = runOn(kernels::plainLoop(), b).flags;
        seen |= flags;
        clean |= flags == 0;
    }
    EXPECT_TRUE(seen & x87::kInvalid);
    EXPECT_TRUE(clean);
    expectSame(kernel(), batches);
}

// Points that take millions of steps and repeat no state on the way: just
// past the parabolic fixed point on the real axis (c = 1/4 for z^2 + c,
// 2 / (3 sqrt 3) for z^3 + c), the orbit creeps past the fixed point by more
// than an ulp at every step and leaves after about pi / sqrt(excess) steps.
// The points of several rows in one job, as a picture's rows go to the
// kernels: each orbit at its own row's height, lanes refilled from the next
// row while the last orbits of one run on. Random rows a few at a time, Julia
// rows that start on the circle (some end at once, at their own y) and
// Mandelbrot rows whose first step lands on it.
TEST_P(KernelCheck, SeveralRowsInOneJob)
{
    std::vector<Batch> jobs;
    std::mt19937_64 rng(20270104);
    for (Batch &row : randomBatches(150, 31)) {
        std::vector<Batch> rows;
        const int count = static_cast<int>(rng() % 5) + 2;
        for (int k = 0; k < count; ++k) {
            rows.push_back(row);
            row.y = row.y * 0.9 - 0.03;
        }
        jobs.push_back(joinRows(rows));
    }
    const std::vector<Batch> julia = juliaStartsOnTheCircle(60, 12);
    for (std::size_t k = 0; k < julia.size(); k += 6)
        jobs.push_back(joinRows({julia.begin() + k, julia.begin() + k + 6}));
    std::vector<Batch> circle;
    for (const Batch &b : nearTheCircle(20)) {
        if (b.kind == kMandelbrot2)
            circle.push_back(b);
    }
    for (std::size_t k = 0; k + 4 <= circle.size(); k += 4)
        jobs.push_back(joinRows({circle.begin() + k, circle.begin() + k + 4}));
    expectSame(kernel(), jobs);
}

TEST_P(KernelCheck, StopsWhenAsked)
{
    const double cubeCusp = 2 / (3 * std::sqrt(3.0));
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        Batch b;
        b.kind = kind;
        b.iterations = 2000000000;
        const double c = (kind == kMandelbrot2 ? 0.25 : cubeCusp) + 1e-12;
        b.x.assign(64, kind == kJulia ? 0.0 : c);
        b.cr = kind == kJulia ? c : 0.0;
        const std::atomic<bool> stop{true};
        EXPECT_FALSE(runOn(kernel(), b, &stop).finished) << describe(b, 0);
    }
}

// The checker's calls reach the assembly: every kernel with assembly rounds
// (the avx2 ones) calls them through the checked call.
TEST_P(KernelCheck, AssemblyRoundsGoThroughTheCheckedCall)
{
    Batch b;
    b.iterations = 100;
    b.x = xChain(-2, 0.05, 64);
    takeCallsChecked();
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        b.kind = kind;
        EXPECT_TRUE(runOn(kernel(), b).finished);
    }
    const bool assembly = std::string(kernel().name).starts_with("avx2");
    EXPECT_EQ(takeCallsChecked().calls > 0, assembly);
}

// Orbits that end one after another once no point is left to refill the
// lanes: the assembly kernels then go on with rounds on twelve lanes and
// on eight (gathering the live ones at the front) before the portable
// finish; every count and z is still the plain loop's. Just right of the
// cusp of each set on the real axis (c = 1/4 for z^2 + c, 2 / (3 sqrt 3)
// for z^3 + c), the orbit of the cusp + e leaves after a number of steps
// that grows as e shrinks: 23 points in a mixed order of e.
TEST_P(KernelCheck, TheLastOrbitsOfAJobOnFewerLanes)
{
    std::vector<Batch> batches;
    for (const std::int32_t kind : {kMandelbrot2, kMandelbrot3}) {
        const double cusp = kind == kMandelbrot2 ? 0.25 : 2 / (3 * std::sqrt(3.0));
        Batch b;
        b.kind = kind;
        b.iterations = 5000;
        for (int k = 0; k < 23; ++k)
            b.x.push_back(cusp + 1e-6 * (1 + (k * 7) % 23));
        batches.push_back(b);
    }
    expectSame(kernel(), batches);
    // For each job the rounds on sixteen lanes, then on twelve and on eight.
    takeCallsChecked();
    for (const Batch &b : batches)
        runOn(kernel(), b);
    const bool assembly = std::string(kernel().name).starts_with("avx2");
    EXPECT_EQ(takeCallsChecked().calls, assembly ? 3 * static_cast<long>(batches.size()) : 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelCheck, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const RowKernel *> &info) {
                             return std::string(info.param->name);
                         });

// The plain loop's entry is escapeCount's loop: the same count when no fault
// flag is up, a fault when one is.
TEST(PlainLoopEntry, GivesEscapeCountsCounts)
{
    std::vector<Batch> batches = randomBatches(200, 7);
    const std::vector<Batch> faulting = faultingInputs();
    batches.insert(batches.end(), faulting.begin(), faulting.end());
    for (const Batch &b : batches) {
        const Outcome plain = runOn(kernels::plainLoop(), b);
        for (std::size_t j = 0; j < b.x.size(); ++j) {
            const Outcome one = runOn(kernels::plainLoop(), Batch{b.kind, b.iterations, b.y, b.cr, b.ci, {b.x[j]}, {}});
            const EscapeResult count = escapeCount(b.kind, b.x[j], b.y, b.cr, b.ci, b.iterations);
            if (one.flags == 0)
                EXPECT_TRUE(count.n == one.counts[0] && count.fault == FpFault::None) << describe(b, j);
            else
                EXPECT_NE(count.fault, FpFault::None) << describe(b, j);
            EXPECT_EQ(plain.counts[j], one.counts[0]) << describe(b, j);
        }
    }
}

// The environment the kernels rely on, and that renderRowFast checks.
TEST(FloatingPointEnvironment, DefaultOnlyWhenNothingIsChanged)
{
    EXPECT_TRUE(kernels::defaultFloatingPointEnvironment());
    const unsigned mxcsr = _mm_getcsr();
    for (const unsigned bits : {0x8000u /* FTZ */, 0x0040u /* DAZ */, 0x2000u /* round down */}) {
        _mm_setcsr(mxcsr | bits);
        const bool seen = kernels::defaultFloatingPointEnvironment();
        _mm_setcsr(mxcsr);
        EXPECT_FALSE(seen) << std::hex << bits;
    }
    unsigned short control;
    asm volatile("fnstcw %0" : "=m"(control));
    for (const unsigned short changed : {static_cast<unsigned short>(control & ~0x0100) /* 53-bit */,
                                         static_cast<unsigned short>(control | 0x0C00) /* truncate */}) {
        asm volatile("fldcw %0" ::"m"(changed));
        const bool seen = kernels::defaultFloatingPointEnvironment();
        asm volatile("fldcw %0" ::"m"(control));
        EXPECT_FALSE(seen) << std::hex << changed;
    }
    EXPECT_TRUE(kernels::defaultFloatingPointEnvironment());
}

} // namespace
} // namespace moravel::test
