// The search for repeated states, held to the plain loop: every kernel, on
// orbits that end in cycles of period 1, 2, 3 and long ones, after short and
// long transients, for every count around the first repeat (found at the
// last step, the one before it, not yet found at N = 1), with +0 and -0 as
// different states, on Julia interior points, at counts near 2^31 - 1 and on
// rows of pictures full of interior points. Each case compares the count,
// the final z and the fault flags with the plain loop's entry. The cases'
// cycles are those of the MPFR account of the arithmetic, which the first
// test checks.

#include "core/orbit_step.h"
#include "tests/rows/kernel_checker.h"
#include "tests/support/extended_oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace moravel::test {
namespace {

// A point whose stored orbit first repeats at step start + period the state
// of step start (found with the plain loop, checked with the oracle below).
struct CyclePoint {
    const char *what;
    std::int32_t kind;
    double x, y, cr, ci;
    std::int64_t start, period;
};

const CyclePoint kCycles[] = {
    {"Mandelbrot^2 c = 0", kMandelbrot2, 0.0, 0.0, 0, 0, 0, 1},
    {"Mandelbrot^2 c = -1 + 0i", kMandelbrot2, -1.0, 0.0, 0, 0, 0, 2},
    {"Mandelbrot^2 period 1", kMandelbrot2, 0x1.3e0e2b6335e1p-3, 0x1.d4d125c59dc48p-3, 0, 0, 67, 1},
    {"Mandelbrot^2 period 2", kMandelbrot2, -0x1.56f289c737b1cp-2, -0x1.f4a1506068b5p-4, 0, 0, 64, 2},
    {"Mandelbrot^2 period 3", kMandelbrot2, -0x1.60d5b753330ap-4, -0x1.39996b15259c8p-2, 0, 0, 62, 3},
    {"Mandelbrot^2 period 8", kMandelbrot2, -0x1.fb9e46df77c3bp-1, 0x1.5a1ff167b9ccp-3, 0, 0, 169, 8},
    {"Mandelbrot^2 long transient", kMandelbrot2, -0x1.c904090e699d8p-2, 0x1.19b497cb43bbp-1, 0, 0, 6872, 33},
    {"Mandelbrot^2 longer transient", kMandelbrot2, -0x1.dfef19c49e23cp-2, 0x1.2b9463bb6766p-1, 0, 0, 19053, 240},
    {"Mandelbrot^2 long period", kMandelbrot2, -0x1.4c5461fc8c1a8p-3, 0x1.4bf0b08733ebcp-1, 0, 0, 31524, 1370},
    {"Mandelbrot^3 period 1", kMandelbrot3, -0x1.f0aad01f2fffp-4, -0x1.26fa22ea2f5d8p-3, 0, 0, 16, 1},
    {"Mandelbrot^3 period 2", kMandelbrot3, -0x1.5bd7bd194b52p-3, 0x1.f513c828cf46p-2, 0, 0, 70, 2},
    {"Mandelbrot^3 period 3", kMandelbrot3, 0x1.0dc20e51349ap-2, 0x1.a0c7fa41d069p-2, 0, 0, 63, 3},
    {"Mandelbrot^3 period 5", kMandelbrot3, 0x1.c44dc4588e2bp-3, -0x1.3c041d85dc684p-1, 0, 0, 188, 5},
    {"Mandelbrot^3 long transient", kMandelbrot3, -0x1.eaa043b2373bp-4, 0x1.9e65b60426f78p-1, 0, 0, 5723, 14},
    {"Mandelbrot^3 long period", kMandelbrot3, 0x1.178444c31f308p-1, 0x1.dec70ccc457ap-3, 0, 0, 10715, 1190},
    {"Julia c = 0 from i", kJulia, 0.0, 1.0, 0, 0, 0, 2},
    {"Julia period 1", kJulia, -0x1.4d68750e9a7b7p-1, -0x1.332a08660e09p-1, 0x1.999999999999ap-3,
     0x1.999999999999ap-4, 22, 1},
    {"Julia period 2", kJulia, -0x1.4d68750e9a7b7p-1, -0x1.332a08660e09p-1, 0x1.fbc02f48e0f4p-5,
     0x1.a73877b05fb18p-1, 194, 2},
    {"Julia period 3", kJulia, -0x1.4d68750e9a7b7p-1, -0x1.332a08660e09p-1, -0x1.a32138f5954fcp-2,
     0x1.9ca60ebd3293p-2, 141, 3},
    {"Julia long transient, long period", kJulia, -0x1.f6b3b50eb17b9p-1, -0x1.5fc420d672fap-2,
     0x1.4e5bde76cfbap-3, 0x1.84a13ddc8cf9p-1, 51640, 2640},
};

// On the real axis of z^2 + c, a negative zero in c keeps changing the sign
// of zi's zero: zi' = 2 zr zi + (-0) is -0 exactly when zr < 0 flips the
// sign of zi. For c = -1 - 0i the orbit runs (0, 0), (-1, +0), (+0, -0),
// (-1, -0), (+0, +0): period 2 by value, 4 by bits, and a search by value
// would end it at the wrong one of the two states that compare equal. The
// kernels compare at every 8th round, so it takes a period by value that
// is a multiple of 8 with twice that by bits to tell them apart: the second
// point, in the period-16 band of the real axis, has a cycle of 16 by value
// and 32 by bits. (For the cube the sign does not last: (3r^2) i - i^3
// subtracts two zeros of one sign, which gives +0.)
const CyclePoint kSignedZeros[] = {
    {"Mandelbrot^2 c = -1 - 0i", kMandelbrot2, -1.0, -0.0, 0, 0, 0, 4},
    {"Mandelbrot^2 c = -1.39895 - 0i", kMandelbrot2, -0x1.66219652bd3c2p+0, -0.0, 0, 0, 1441, 32},
    {"Mandelbrot^2 c = -1.1 - 0i", kMandelbrot2, -1.1, -0.0, 0, 0, 0, 0},
    {"Mandelbrot^2 c = -1/4 - 0i", kMandelbrot2, -0.25, -0.0, 0, 0, 0, 0},
    {"Mandelbrot^2 c = -1/4 + 0i", kMandelbrot2, -0.25, 0.0, 0, 0, 0, 0},
    {"Julia c = -0 - 0i from -0 - i", kJulia, -0.0, -1.0, -0.0, -0.0, 0, 0},
    {"Mandelbrot^3 c = -0 + 0.3i", kMandelbrot3, -0.0, 0.3, 0, 0, 0, 0},
};

// The oracle's stored orbit of a point up to `limit` steps: where its state
// first repeats (start, period), or period 0 when it leaves or does not
// repeat. byValue compares the reals as values (+0 = -0) instead of bits.
std::pair<std::int64_t, std::int64_t> oracleCycle(const CyclePoint &p, std::int64_t limit, bool byValue = false)
{
    double zr = p.kind == kJulia ? p.x : 0.0;
    double zi = p.kind == kJulia ? p.y : 0.0;
    const double cr = p.kind == kJulia ? p.cr : p.x;
    const double ci = p.kind == kJulia ? p.ci : p.y;
    auto key = [byValue](double a, double b) {
        if (byValue) {
            a = a == 0 ? 0.0 : a;
            b = b == 0 ? 0.0 : b;
        }
        return std::make_pair(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b));
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::int64_t> seen{{key(zr, zi), 0}};
    for (std::int64_t k = 1; k <= limit; ++k) {
        const oracle::Step s = oracle::step(p.kind, zr, zi, cr, ci);
        zr = s.zr;
        zi = s.zi;
        if (s.fault != FpFault::None || !(static_cast<long double>(zr) * zr + static_cast<long double>(zi) * zi < 2))
            return {k, 0};
        const auto [it, added] = seen.emplace(key(zr, zi), k);
        if (!added)
            return {it->second, k - it->second};
    }
    return {limit, 0};
}

TEST(CycleCases, AreTheCyclesOfTheOracle)
{
    for (const CyclePoint &p : kCycles) {
        const auto [start, period] = oracleCycle(p, p.start + p.period);
        EXPECT_EQ(start, p.start) << p.what;
        EXPECT_EQ(period, p.period) << p.what;
    }
    // The signed zeros: by value the first ones seem to repeat after half
    // their period.
    for (const CyclePoint &p : {kSignedZeros[0], kSignedZeros[1]}) {
        EXPECT_EQ(oracleCycle(p, p.start + p.period), std::make_pair(p.start, p.period)) << p.what;
        EXPECT_EQ(oracleCycle(p, p.start + p.period, true), std::make_pair(p.start, p.period / 2)) << p.what;
    }
}

Batch batchOf(const CyclePoint &p, std::int32_t iterations, int copies)
{
    Batch b;
    b.kind = p.kind;
    b.iterations = iterations;
    b.y = p.y;
    b.cr = p.cr;
    b.ci = p.ci;
    b.x.assign(static_cast<std::size_t>(copies), p.x);
    return b;
}

// Rows of `copies` points that all start at round 0: sixteen and more fill
// the assembly kernels' lanes, three go straight to the portable finish.
void addRows(std::vector<Batch> &batches, const CyclePoint &p, std::int32_t iterations)
{
    for (const int copies : {1, 3, 16, 21})
        batches.push_back(batchOf(p, iterations, copies));
}

// The point after escaping neighbours, so that its lanes start at later
// rounds, in the middle of the search's schedule.
Batch amongEscapes(const CyclePoint &p, std::int32_t iterations, int before)
{
    Batch b = batchOf(p, iterations, 0);
    // For Julia, starts outside and far out; for the Mandelbrot kinds, c
    // outside: all leave within a few steps.
    b.x = xChain(p.kind == kJulia ? -1.9 : 0.6, 0.013, before);
    for (int k = 0; k < 7; ++k)
        b.x.push_back(p.x);
    return b;
}

class CycleCheck : public testing::TestWithParam<const RowKernel *> {
protected:
    void SetUp() override
    {
        if (!GetParam()->supported())
            FAIL() << GetParam()->name << " is built but this CPU cannot run it";
    }
    const RowKernel &kernel() const { return *GetParam(); }
};

TEST_P(CycleCheck, PeriodsAndTransients)
{
    std::vector<Batch> batches;
    for (const CyclePoint &p : kCycles) {
        const std::int64_t repeat = p.start + p.period;
        for (const std::int64_t n : {repeat + 1, 2 * repeat + 3 * p.period + 5, 3 * repeat + 17}) {
            const auto iterations = static_cast<std::int32_t>(n);
            addRows(batches, p, iterations);
            for (const int before : {5, 13, 30})
                batches.push_back(amongEscapes(p, iterations, before));
        }
    }
    expectSame(kernel(), batches);
}

// Every N from 1 past the first repeat and its discovery: somewhere in
// there the repeat is found at the N-th step, at the one before, and not at
// all, whatever the schedule of the kept states.
TEST_P(CycleCheck, EveryCountAroundTheFirstRepeat)
{
    std::vector<Batch> batches;
    for (const CyclePoint &p : kCycles) {
        if (p.start + p.period > 200)
            continue;
        const auto last = static_cast<std::int32_t>(4 * (p.start + p.period) + 40);
        for (std::int32_t n = 1; n <= last; ++n) {
            batches.push_back(batchOf(p, n, 16));
            batches.push_back(batchOf(p, n, 2));
        }
    }
    expectSame(kernel(), batches);
}

TEST_P(CycleCheck, SignedZerosAreDifferentStates)
{
    std::vector<Batch> batches;
    for (const CyclePoint &p : kSignedZeros) {
        std::vector<std::int32_t> counts;
        for (std::int32_t n = 1; n <= 90; ++n)
            counts.push_back(n);
        // Past the first looks on the cycle, over two of its periods.
        for (const std::int64_t from : {2 * p.start, 4 * p.start + 100}) {
            for (std::int64_t n = from; p.period > 0 && n < from + 2 * p.period; ++n)
                counts.push_back(static_cast<std::int32_t>(n));
        }
        for (const std::int32_t n : counts) {
            batches.push_back(batchOf(p, n, 16));
            batches.push_back(batchOf(p, n, 1));
        }
    }
    expectSame(kernel(), batches);
}

// Rows of pictures full of interior points: lanes refill at every round, so
// repeats are found at every phase of the schedule.
TEST_P(CycleCheck, RowsOfPictures)
{
    struct View {
        std::int32_t kind;
        double cr, ci, left, top, span;
        std::int32_t iterations;
    };
    const View views[] = {
        {kMandelbrot2, 0, 0, -2, 1.3, 2.6, 3000},
        {kMandelbrot3, 0, 0, -1.3, 1.3, 2.6, 3000},
        {kJulia, -0x1.a32138f5954fcp-2, 0x1.9ca60ebd3293p-2, -1.4, 1.4, 2.8, 3000},
        {kJulia, 0x1.fbc02f48e0f4p-5, 0x1.a73877b05fb18p-1, -1.4, 1.4, 2.8, 3000},
    };
    std::vector<Batch> batches;
    for (const View &v : views) {
        for (int row = 1; row < 12; ++row) {
            Batch b;
            b.kind = v.kind;
            b.iterations = v.iterations;
            b.cr = v.cr;
            b.ci = v.ci;
            b.y = v.top - v.span * row / 12;
            b.x = xChain(v.left, v.span / 97, 97);
            batches.push_back(b);
        }
    }
    expectSame(kernel(), batches);
    // The same rows of each view in one job: the lanes go on from one row
    // into the next, with the search's kept states and windows.
    std::vector<Batch> jobs;
    for (std::size_t k = 0; k < batches.size(); k += 11)
        jobs.push_back(joinRows({batches.begin() + k, batches.begin() + k + 11}));
    expectSame(kernel(), jobs);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, CycleCheck, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const RowKernel *> &info) {
                             return std::string(info.param->name);
                         });

// Counts near 2^31 - 1: the kernels that skip repeats end in a moment, the
// plain loop would take 2^31 steps (half a minute a point), and so would the
// kernels that take every step, which are left out here. What the plain loop
// gives is known all the same: an orbit that repeats from step s with
// period p stays inside, so its count is N, and its z after N steps is the
// plain loop's after N' = s + (N - s) mod p, a small count. A kernel whose
// search finds nothing would take minutes a row: a watchdog stops it after
// a minute, and the stopped row fails.
class LargeCountCheck : public CycleCheck {};

TEST_P(LargeCountCheck, CountsNearTheLargest)
{
    constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
    std::vector<Batch> batches;
    std::vector<Outcome> expected;
    std::vector<CyclePoint> points(std::begin(kCycles), std::end(kCycles));
    points.push_back(kSignedZeros[0]);
    points.push_back(kSignedZeros[1]);
    for (const CyclePoint &p : points) {
        for (const std::int32_t n : {kLargest, kLargest - 1, kLargest - 2, kLargest - 1000}) {
            const auto small = static_cast<std::int32_t>(p.start + (n - p.start) % p.period);
            for (const int copies : {2, 17}) {
                Batch b = batchOf(p, n, copies);
                Outcome want = runOn(kernels::plainLoop(), batchOf(p, small, copies));
                for (std::int32_t &count : want.counts) {
                    EXPECT_EQ(count, small) << p.what;
                    count = n;
                }
                batches.push_back(b);
                expected.push_back(want);
            }
        }
    }
    {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::minutes(1), [&] { return finished; }))
                stop = true;
        });
        expectSame(kernel(), batches, expected, &stop);
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
    }
    // Points that leave, with N that large: those of a row that leave
    // within 10000 steps, which the plain loop follows quickly.
    std::vector<Batch> leaving;
    for (std::int32_t kind = 0; kind < 3; ++kind) {
        Batch b;
        b.kind = kind;
        b.iterations = kLargest;
        b.cr = 0.3;
        b.ci = 0.6;
        b.y = 0.4;
        for (const double x : xChain(-2.2, 0.1, 40)) {
            Batch one = batchOf({"", kind, x, b.y, b.cr, b.ci, 0, 0}, 10000, 1);
            if (runOn(kernels::plainLoop(), one).counts[0] < 10000)
                b.x.push_back(x);
        }
        EXPECT_GE(b.x.size(), 20u);
        leaving.push_back(b);
    }
    expectSame(kernel(), leaving);
}

INSTANTIATE_TEST_SUITE_P(KernelsThatSkipRepeats, LargeCountCheck, testing::ValuesIn(kernels::built()),
                         [](const testing::TestParamInfo<const RowKernel *> &info) {
                             return std::string(info.param->name);
                         });

} // namespace
} // namespace moravel::test
