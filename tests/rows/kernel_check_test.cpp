// The row kernels against the plain loop: every kernel this build contains,
// on random points and on the sets where a kernel could go wrong, must give
// every point the plain loop's escape count and final z, bit for bit, and
// raise the x87 fault flags the plain loop raises. A kernel that this CPU
// cannot run fails here instead of going untested. Each kernel is timed too.

#include "core/orbit_step.h"
#include "core/x87_status.h"
#include "rows/row_kernels.h"

#include <gtest/gtest.h>
#include <x86intrin.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace moravel::rows {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Points of one row: z0 = (x, y), c = (cr, ci) for Julia; z0 = 0, c = (x, y)
// for the Mandelbrot kinds.
struct Batch {
    std::int32_t kind = kMandelbrot2;
    std::int32_t iterations = 1;
    double y = 0;
    double cr = 0;
    double ci = 0;
    std::vector<double> x;
};

std::string describe(const Batch &b, std::size_t j)
{
    std::ostringstream text;
    text.precision(17);
    text << "kind " << b.kind << " N " << b.iterations << " point " << j << " of " << b.x.size() << ": x "
         << b.x[j] << " y " << b.y << " c (" << b.cr << ", " << b.ci << ")";
    return text.str();
}

// One orbit as the plain loop follows it (escape.cpp), keeping the z at
// which it ended and the fault flags it raised.
struct Orbit {
    std::int32_t n = 0;
    double zr = 0;
    double zi = 0;
    unsigned flags = 0;
};

template <std::int32_t Kind>
Orbit plainOrbit(double x, double y, double cr, double ci, std::int32_t iterations)
{
    Orbit o;
    bool nanTested = false;
    x87::clearFlags(x, y, cr, ci);
    bool inside = true;
    if constexpr (Kind == kJulia) {
        o.zr = x;
        o.zi = y;
        const long double m = orbit::modulus2(o.zr, o.zi);
        inside = m < 2;
        nanTested = std::isnan(m);
    } else {
        cr = x;
        ci = y;
    }
    for (std::int32_t k = 1; inside && k <= iterations; ++k) {
        orbit::step<Kind>(o.zr, o.zi, cr, ci);
        const long double m = orbit::modulus2(o.zr, o.zi);
        o.n = k;
        if (!(m < 2)) {
            nanTested = std::isnan(m);
            o.n = k - 1;
            inside = false;
        }
    }
    o.flags = x87::faultFlags(o.zr, o.zi, o.n) | (nanTested ? x87::kInvalid : 0u);
    return o;
}

Orbit plainOrbit(const Batch &b, std::size_t j)
{
    switch (b.kind) {
    case kJulia:
        return plainOrbit<kJulia>(b.x[j], b.y, b.cr, b.ci, b.iterations);
    case kMandelbrot2:
        return plainOrbit<kMandelbrot2>(b.x[j], b.y, b.cr, b.ci, b.iterations);
    default:
        return plainOrbit<kMandelbrot3>(b.x[j], b.y, b.cr, b.ci, b.iterations);
    }
}

// What the plain loop gives for a batch; its counts are escapeCount's.
struct Expected {
    std::vector<Orbit> orbits;
    unsigned flags = 0;
};

Expected expectedOf(const Batch &b)
{
    Expected e;
    for (std::size_t j = 0; j < b.x.size(); ++j) {
        const Orbit o = plainOrbit(b, j);
        const EscapeResult plain = escapeCount(b.kind, b.x[j], b.y, b.cr, b.ci, b.iterations);
        if (o.flags == 0)
            EXPECT_TRUE(plain.n == o.n && plain.fault == FpFault::None) << describe(b, j);
        else
            EXPECT_NE(plain.fault, FpFault::None) << describe(b, j);
        e.orbits.push_back(o);
        e.flags |= o.flags;
    }
    return e;
}

struct Outcome {
    bool finished = false;
    std::vector<std::int32_t> counts;
    std::vector<double> zr, zi;
    unsigned flags = 0;
};

Outcome runOn(const RowKernel &kernel, const Batch &b, const std::atomic<bool> *stop = nullptr)
{
    Outcome out;
    out.counts.assign(b.x.size(), -1);
    out.zr.assign(b.x.size(), kNaN);
    out.zi.assign(b.x.size(), kNaN);
    const KernelJob job{b.x.data(),         static_cast<std::int64_t>(b.x.size()),
                        b.y,                b.cr,
                        b.ci,               b.iterations,
                        out.counts.data(),  out.zr.data(),
                        out.zi.data(),      stop,
                        b.kind,             kScreenThreshold};
    int anchor = 0;
    x87::clearFlags(anchor);
    out.finished = runKernel(kernel, job);
    out.flags = x87::faultFlags(anchor);
    return out;
}

// Bit for bit, except that any NaN is the same as any other: which one
// comes out is no result (a row that makes one faults and is computed again
// by the plain loop), and the compiled plain loop quiets a signalling NaN
// or not as its registers fall.
bool sameBits(double a, double b)
{
    std::uint64_t u, v;
    std::memcpy(&u, &a, sizeof u);
    std::memcpy(&v, &b, sizeof v);
    return u == v || (std::isnan(a) && std::isnan(b));
}

// Compares a kernel with the plain loop on every batch; reports the first
// few differences of each batch.
void expectSame(const RowKernel &kernel, const std::vector<Batch> &batches)
{
    for (const Batch &b : batches) {
        const Expected expected = expectedOf(b);
        const Outcome got = runOn(kernel, b);
        ASSERT_TRUE(got.finished);
        EXPECT_EQ(got.flags, expected.flags) << describe(b, 0);
        int reported = 0;
        for (std::size_t j = 0; j < b.x.size() && reported < 3; ++j) {
            const Orbit &o = expected.orbits[j];
            if (got.counts[j] != o.n || !sameBits(got.zr[j], o.zr) || !sameBits(got.zi[j], o.zi)) {
                ADD_FAILURE() << kernel.name << ": " << describe(b, j) << "\n  count " << got.counts[j] << " z ("
                              << got.zr[j] << ", " << got.zi[j] << "), plain loop " << o.n << " z (" << o.zr
                              << ", " << o.zi << ")";
                ++reported;
            }
        }
    }
}

// Where the row's x values come from in a picture: x advancing by dx.
std::vector<double> xChain(double x, double dx, int width)
{
    std::vector<double> xs;
    for (int j = 0; j < width; ++j) {
        xs.push_back(x);
        x = static_cast<double>(static_cast<long double>(x) + dx);
    }
    return xs;
}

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
        const unsigned flags = expectedOf(b).flags;
        seen |= flags;
        clean |= flags == 0;
    }
    EXPECT_TRUE(seen & x87::kInvalid);
    EXPECT_TRUE(clean);
    expectSame(kernel(), batches);
}

TEST_P(KernelCheck, StopsWhenAsked)
{
    Batch b;
    b.kind = kMandelbrot2;
    b.iterations = 2000000000;
    b.x = xChain(-0.1, 0.001, 64);
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        b.kind = kind;
        const std::atomic<bool> stop{true};
        EXPECT_FALSE(runOn(kernel(), b, &stop).finished);
    }
}

// Cycles of the time-stamp counter per step on a part of the Mandelbrot^2
// and ^3 sets and on a cubic Julia picture; printed, not judged.
TEST_P(KernelCheck, Timing)
{
    struct Picture {
        const char *name;
        std::int32_t kind, iterations;
        double cr, ci, x0, y0, span;
    };
    const Picture pictures[] = {{"Mandelbrot^2", kMandelbrot2, 1000, 0, 0, -2, 1.3, 2.6},
                                {"Mandelbrot^3", kMandelbrot3, 1000, 0, 0, -1.3, 1.3, 2.6},
                                {"cubic Julia", kJulia, 100, 0.104945, 0.788569, -1.4, 1.4, 2.8}};
    for (const Picture &p : pictures) {
        Batch b;
        b.kind = p.kind;
        b.iterations = p.iterations;
        b.cr = p.cr;
        b.ci = p.ci;
        b.x = xChain(p.x0, p.span / 240, 240);
        std::int64_t steps = 0;
        std::uint64_t cycles = 0;
        for (int row = 0; row < 60; ++row) {
            b.y = p.y0 - p.span * row / 60;
            const std::uint64_t start = __rdtsc();
            const Outcome out = runOn(kernel(), b);
            cycles += __rdtsc() - start;
            for (std::size_t j = 0; j < b.x.size(); ++j) {
                const std::int32_t n = out.counts[j];
                const bool startsOutside = p.kind == kJulia && orbit::modulus2(b.x[j], b.y) >= 2;
                steps += startsOutside ? 0 : n < p.iterations ? n + 1 : n;
            }
        }
        std::printf("%s kernel, %s: %.2f cycles a step (time-stamp counter)\n", kernel().name, p.name,
                    static_cast<double>(cycles) / static_cast<double>(steps));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelCheck, testing::ValuesIn(builtKernels()),
                         [](const testing::TestParamInfo<const RowKernel *> &info) {
                             return std::string(info.param->name);
                         });

// The environment the kernels rely on, and that renderRowFast checks.
TEST(FloatingPointEnvironment, DefaultOnlyWhenNothingIsChanged)
{
    EXPECT_TRUE(defaultFloatingPointEnvironment());
    const unsigned mxcsr = _mm_getcsr();
    for (const unsigned bits : {0x8000u /* FTZ */, 0x0040u /* DAZ */, 0x2000u /* round down */}) {
        _mm_setcsr(mxcsr | bits);
        const bool seen = defaultFloatingPointEnvironment();
        _mm_setcsr(mxcsr);
        EXPECT_FALSE(seen) << std::hex << bits;
    }
    unsigned short control;
    asm volatile("fnstcw %0" : "=m"(control));
    for (const unsigned short changed : {static_cast<unsigned short>(control & ~0x0100) /* 53-bit */,
                                         static_cast<unsigned short>(control | 0x0C00) /* truncate */}) {
        asm volatile("fldcw %0" ::"m"(changed));
        const bool seen = defaultFloatingPointEnvironment();
        asm volatile("fldcw %0" ::"m"(control));
        EXPECT_FALSE(seen) << std::hex << changed;
    }
    EXPECT_TRUE(defaultFloatingPointEnvironment());
}

} // namespace
} // namespace moravel::rows
