// Pictures through the row pool: with many threads and the interleaved rows
// they must be the plain single-threaded pictures, byte for byte, with the
// same fault at the same pixel; runs can be nested and abandoned.

#include "engine/row_pool.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The window job's loop over a run, without the window: rows in order,
// each committed up to its first fault.
struct PoolPicture {
    test::View view;
    RunSteps steps;
    RowPositions positions;
    test::Picture picture;
    std::int32_t committed = 0;  // rows taken from the run
    bool over = false;
};

PoolPicture startPicture(const test::View &v)
{
    PoolPicture p{v, computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height), {}, {}};
    if (p.steps.fault != FpFault::None) {
        p.picture.fault = p.steps.fault;
        p.over = true;
        return p;
    }
    p.positions = rowPositions(v.im_max, p.steps.dy, v.height);
    p.picture.grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    return p;
}

RowParams paramsOf(const PoolPicture &p)
{
    return {p.view.kind, p.view.iterations, p.view.re_c, p.view.im_c, p.view.re_min, p.steps.dx, p.view.width};
}

// Takes up to count more rows from the run; true when the picture is over.
bool takeRows(PoolPicture &p, RowRun &run, std::int32_t count)
{
    for (; count > 0 && !p.over; --count) {
        const std::int32_t i = p.committed++;
        const RowRun::Row row = run.waitRow(i);
        std::copy(row.grey, row.grey + row.outcome.written,
                  p.picture.grey.begin() + static_cast<std::ptrdiff_t>(i) * p.view.width);
        p.picture.pixels += row.outcome.written;
        if (row.outcome.fault != FpFault::None) {
            p.picture.fault = row.outcome.fault;
            p.over = true;
        } else if (p.committed == run.rows()) {
            p.picture.fault = p.positions.faultAfterLast;
            p.over = true;
        }
    }
    return p.over;
}

test::Picture renderWithPool(RowPool &pool, const test::View &v)
{
    PoolPicture p = startPicture(v);
    if (!p.over) {
        RowRun run(pool, paramsOf(p), p.positions.ys);
        takeRows(p, run, std::numeric_limits<std::int32_t>::max());
    }
    return p.picture;
}

void expectSamePicture(const test::Picture &expected, const test::Picture &actual)
{
    EXPECT_EQ(actual.fault, expected.fault);
    EXPECT_EQ(actual.pixels, expected.pixels);
    EXPECT_TRUE(actual.grey == expected.grey);
}

std::vector<test::View> edgeViews()
{
    using test::View;
    return {
        View{},  // the window's default picture
        {kMandelbrot2, -2, 2, -2, 2, 0, 0, 1000, 192, 108},
        {kMandelbrot3, -1.3, 1.3, -1.3, 1.3, 0, 0, 200, 120, 90},
        {kMandelbrot2, 2, -2, 2, -2, 0, 0, 100, 64, 64},            // mirrored both ways
        {kJulia, 0.3, 0.3, -1, 1, 0.1, 0.7, 100, 30, 40},           // equal real bounds
        {kJulia, 0, 0, 0, 0, 0.1, 0.7, 100, 30, 40},                // one grey level
        {kMandelbrot2, -2, 2, -2, 2, 0, 0, -4, 50, 40},             // all white
        {kMandelbrot2, -2, 2, -2, 2, 0, 0, 1, 50, 40},
        {kMandelbrot2, -0.2, 0.2, -0.2, 0.2, 0, 0, 20000, 12, 9},   // long orbits
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 0, 20, 20},        // 0 / 0 at the first pixel
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 100, 0, 20},       // step faults, no run
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 100, 20, 0},
        {kJulia, -1.4, 1.4, -1.4, 5, kNaN, 0, 100, 20, 60},         // fault some rows down
        {kMandelbrot2, -2, 2, -kInf, kInf, 0, 0, 10, 8, 8},          // advance of y faults
        {kMandelbrot2, -kInf, 2, -1, 1, 0, 0, 10, 8, 8},             // -inf + inf in every row
        {kMandelbrot2, 0, DBL_MAX, -1, 1, 0, 0, 10, 3, 5},           // x overflows after a row
        {kMandelbrot3, -1e308, 1e308, -1, 1, 0, 0, 10, 2, 7},
        {kMandelbrot2, -1e308, 1e308, -1, 1, 0, 0, 10, 1, 7},        // dx overflows
        {kJulia, -2, 2, -2, 2, kInf, -kInf, 50, 40, 30},
        {kMandelbrot2, -2, 2, kNaN, 1, 0, 0, 50, 40, 30},
        {kJulia, -2, 2, -2, 2, 0.1, 0.7, 50, 1, 1},
    };
}

std::vector<test::View> randomViews(int count)
{
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> coord(-2, 2);
    std::uniform_int_distribution<int> size(1, 90);
    std::vector<test::View> views;
    for (int k = 0; k < count; ++k) {
        test::View v;
        v.kind = k % 3;
        v.re_min = coord(rng);
        v.re_max = coord(rng);
        v.im_min = coord(rng);
        v.im_max = coord(rng);
        v.re_c = coord(rng) * 0.6;
        v.im_c = coord(rng) * 0.6;
        v.iterations = 1 + static_cast<std::int32_t>(rng() % 400);
        v.width = size(rng);
        v.height = size(rng);
        views.push_back(v);
    }
    return views;
}

TEST(RowPool, SameAsThePlainLoop)
{
    RowPool many(8);
    RowPool one(1);
    std::vector<test::View> views = edgeViews();
    const std::vector<test::View> random = randomViews(40);
    views.insert(views.end(), random.begin(), random.end());
    for (const test::View &v : views) {
        SCOPED_TRACE(testing::Message() << "kind " << v.kind << " " << v.width << "x" << v.height << " N "
                                        << v.iterations << " re " << v.re_min << " " << v.re_max);
        const test::Picture plain = test::renderPicture(v);
        expectSamePicture(plain, renderWithPool(many, v));
        expectSamePicture(plain, renderWithPool(one, v));
    }
}

TEST(RowPool, PicturesTallerThanTheWindowReuseItsSlots)
{
    // The rows a run computes ahead are bounded by a row count per thread
    // for wide rows and by a number of bytes for narrow ones: these pictures
    // are taller than either, so every slot holds several rows in turn.
    RowPool many(8);
    const std::vector<test::View> views = {
        {kMandelbrot2, -2, 2, -1.5, 1.5, 0, 0, 20, 20000, 90},   // wide rows
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 30, 1500, 900},  // narrow rows
        {kMandelbrot3, -1.3, 1.3, -1.3, 1.3, 0, 0, 10, 3000, 500},
        {kJulia, -1.4, 1.4, -1.4, 5, kNaN, 0, 20, 30000, 80},     // fault past the first window
    };
    for (const test::View &v : views) {
        SCOPED_TRACE(testing::Message() << "kind " << v.kind << " " << v.width << "x" << v.height);
        PoolPicture p = startPicture(v);
        RowRun run(many, paramsOf(p), p.positions.ys);
        // A slow consumer now and then: the workers fill the window and must
        // wait for the slots it gives back.
        while (!takeRows(p, run, 32))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        expectSamePicture(test::renderPicture(v), p.picture);
    }
}

TEST(RowPool, NestedRunIsDrainedFirst)
{
    RowPool pool(6);
    const test::View outerView{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 300, 160, 120};
    const test::View innerView{kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 150, 100};

    PoolPicture outer = startPicture(outerView);
    RowRun outerRun(pool, paramsOf(outer), outer.positions.ys);
    takeRows(outer, outerRun, 10);
    {
        // Started while the outer run is alive, finished before it resumes.
        PoolPicture inner = startPicture(innerView);
        RowRun innerRun(pool, paramsOf(inner), inner.positions.ys);
        takeRows(inner, innerRun, 40);
        {
            // Two levels deep, and abandoned halfway.
            PoolPicture third = startPicture(outerView);
            RowRun thirdRun(pool, paramsOf(third), third.positions.ys);
            takeRows(third, thirdRun, 50);
        }
        takeRows(inner, innerRun, std::numeric_limits<std::int32_t>::max());
        expectSamePicture(test::renderPicture(innerView), inner.picture);
    }
    takeRows(outer, outerRun, std::numeric_limits<std::int32_t>::max());
    expectSamePicture(test::renderPicture(outerView), outer.picture);
}

TEST(RowPool, AbandonStopsRowsMidway)
{
    RowPool pool(4);
    // Every point stays inside for all its steps: rows of hours each.
    const test::View endless{kMandelbrot2, -0.1, 0.1, -0.1, 0.1, 0, 0, 2000000000, 64, 64};
    const auto start = std::chrono::steady_clock::now();
    {
        PoolPicture p = startPicture(endless);
        RowRun run(pool, paramsOf(p), p.positions.ys);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the workers are mid-row
        run.abandon();
        EXPECT_EQ(run.rows(), 0);
    }
    {
        // The workers are free again for the next run.
        const test::View next{kMandelbrot2, -2, 2, -2, 2, 0, 0, 100, 60, 60};
        expectSamePicture(test::renderPicture(next), renderWithPool(pool, next));
    }
    // A run given up without being asked for a row at all.
    {
        PoolPicture p = startPicture(endless);
        RowRun run(pool, paramsOf(p), p.positions.ys);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(RowPool, RowPositionsStopBeforeAFaultingAdvance)
{
    const RowPositions ok = rowPositions(1, 0.5, 4);
    EXPECT_EQ(ok.ys, (std::vector<double>{1, 0.5, 0, -0.5}));
    EXPECT_EQ(ok.faultAfterLast, FpFault::None);

    const RowPositions bad = rowPositions(kInf, kInf, 4);  // inf - inf after row 0
    EXPECT_EQ(bad.ys.size(), 1u);
    EXPECT_EQ(bad.faultAfterLast, FpFault::InvalidOp);

    const RowPositions overflow = rowPositions(-DBL_MAX, DBL_MAX, 3);
    EXPECT_EQ(overflow.ys.size(), 1u);
    EXPECT_EQ(overflow.faultAfterLast, FpFault::Overflow);
}

TEST(RowPool, ThreadCountFromTheEnvironment)
{
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const struct { const char *text; int threads; } cases[] = {
        {"3", 3}, {"1", 1}, {"0", hardware}, {"-2", hardware}, {"many", hardware}, {"4x", hardware},
    };
    for (const auto &c : cases) {
        setenv("MORAVEL_THREADS", c.text, 1);
        EXPECT_EQ(rowThreadsFromEnvironment(), c.threads) << c.text;
    }
    unsetenv("MORAVEL_THREADS");
    EXPECT_EQ(rowThreadsFromEnvironment(), hardware);
}

} // namespace
} // namespace moravel
