// Pictures through the render driver and the row pool: with many threads and
// the interleaved rows they must be the reference pictures, byte for byte,
// with the same fault at the same pixel; runs can be nested and abandoned,
// and a part of a picture holds exactly its rows of the whole.

#include "rows/render_driver.h"
#include "rows/row_pool.h"
#include "system/processors.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace moravel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sink that keeps what the driver commits, as the reference picture holds it.
class PictureSink : public RowSink {
public:
    explicit PictureSink(const test::View &v, std::function<bool(std::int32_t row)> afterRow = {})
        : m_width(v.width), m_afterRow(std::move(afterRow))
    {
        if (v.width > 0 && v.height > 0)
            picture.grey.assign(static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height), 0);
    }

    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        EXPECT_EQ(row, nextRow) << "rows are committed in order";
        nextRow = row + 1;
        std::copy(levels, levels + written, picture.grey.begin() + static_cast<std::ptrdiff_t>(row) * m_width);
        picture.pixels += written;
    }

    bool rowFinished(std::int32_t row, std::int32_t) override { return !m_afterRow || m_afterRow(row); }

    test::Picture picture;
    std::int32_t nextRow = 0;

private:
    std::int32_t m_width;
    std::function<bool(std::int32_t)> m_afterRow;
};

test::Picture renderWithPool(RowPool &pool, const test::View &v, std::function<bool(std::int32_t)> afterRow = {})
{
    PictureSink sink(v, std::move(afterRow));
    const DrawOutcome outcome = drawPicture(pool, v, sink);
    EXPECT_NE(outcome.end, DrawOutcome::End::Stopped);
    sink.picture.fault = outcome.fault;
    return sink.picture;
}

void expectSamePicture(const test::Picture &expected, const test::Picture &actual)
{
    EXPECT_EQ(actual.fault, expected.fault);
    EXPECT_EQ(actual.pixels, expected.pixels);
    // A picture whose step sizes fault has no rows at all.
    if (!expected.grey.empty()) {
        EXPECT_TRUE(actual.grey == expected.grey);
    }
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
        // Grey levels formed per pixel: counts above the table's 65536. Just
        // right of the cusp at 1/4 on the real axis the counts grow without bound.
        {kMandelbrot2, -2.1, 0.6, -1.2, 1.2, 0, 0, 65537, 16, 12},
        {kMandelbrot2, 0.25 + 1e-8, 0.25 + 1e-6, -1, 0, 0, 0, 65537, 24, 1},
        {kMandelbrot2, 0.25 + 2e-11, 0.25 + 2e-9, -1, 0, 0, 0, 200000, 24, 1},
        // Late faults: x overflows after the last pixel of the first row, a
        // long orbit at its start.
        {kMandelbrot2, -0.5, DBL_MAX, -0.2, 0.2, 0, 0, 100000, 9, 3},
        {kMandelbrot3, -0.5, DBL_MAX, -0.2, 0.2, 0, 0, 100000, 11, 3},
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

// Work that takes long and repeats no state for a long time, so that the
// kernels' search for repeated states cannot cut it short: points within a
// few ulps of the cusp c = 1/4, whose orbits creep past the fixed point 1/2
// by less and less and leave (or, inside, settle) only after some 10^8
// steps: rows of seconds each, minutes for the picture on one thread.
const test::View kEndless{kMandelbrot2, 0.25, 0.25 + 4e-16, -2e-16, 2e-16, 0, 0, 2000000000, 64, 64};

// Points 10^-12 past the cusp leave after about pi / sqrt(10^-12) steps, a
// few million: rows of two points take tens of milliseconds.
const test::View kSlowRows{kMandelbrot2, 0.25 + 1e-12, 0.25 + 2e-12, -1e-12, 1e-12, 0, 0, 5000000, 2, 4};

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
        // A slow consumer now and then: the workers fill the window and must
        // wait for the slots it gives back.
        const test::Picture p = renderWithPool(many, v, [](std::int32_t row) {
            if (row % 32 == 31)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return true;
        });
        expectSamePicture(test::renderPicture(v), p);
    }
}

TEST(RowPool, NestedRunIsDrainedFirst)
{
    RowPool pool(6);
    const test::View outerView{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 300, 160, 120};
    const test::View innerView{kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 150, 100};

    // As in the window: a Count started from the message processing after a
    // row runs to its end before the outer one goes on.
    test::Picture inner;
    std::int32_t thirdRows = 0;
    const test::Picture outer = renderWithPool(pool, outerView, [&](std::int32_t row) {
        if (row == 9) {
            inner = renderWithPool(pool, innerView, [&](std::int32_t innerRow) {
                if (innerRow == 39) {
                    // Two levels deep, and stopped halfway.
                    PictureSink third(outerView, [&](std::int32_t r) { return r < 49; });
                    EXPECT_EQ(drawPicture(pool, outerView, third).end, DrawOutcome::End::Stopped);
                    thirdRows = third.nextRow;
                }
                return true;
            });
        }
        return true;
    });
    EXPECT_EQ(thirdRows, 50);
    expectSamePicture(test::renderPicture(innerView), inner);
    expectSamePicture(test::renderPicture(outerView), outer);
}

TEST(RenderDriver, PartsHoldTheRowsAndFaultsOfTheWholePicture)
{
    // Rows floor(k*H/N) .. floor((k+1)*H/N) - 1 of the whole picture, drawn alone.
    RowPool pool(4);
    const std::vector<test::View> views = {
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 50, 23, 1},
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 50, 23, 5},
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 40, 17, 1000},
        {kJulia, -1.4, 1.4, -1.4, 5, kNaN, 0, 20, 30, 60},       // a failing pixel some rows down
        {kMandelbrot2, -2, 2, -kInf, kInf, 0, 0, 10, 8, 8},       // the advance of y after row 0 faults
    };
    for (const test::View &v : views) {
        const test::Picture whole = test::renderPicture(v);
        // The row whose pixel, or the advance of y after it, ends the whole picture.
        const std::int32_t failingRow = whole.fault == FpFault::None ? v.height : whole.rows - 1;
        for (const std::int32_t n : {1, 2, 3, 7}) {
            for (std::int32_t k = 0; k < n; ++k) {
                const RowRange range{static_cast<std::int32_t>(std::int64_t(k) * v.height / n),
                                     static_cast<std::int32_t>(std::int64_t(k + 1) * v.height / n)};
                SCOPED_TRACE(testing::Message() << v.width << "x" << v.height << " part " << k << "/" << n);
                PictureSink sink(v);
                sink.nextRow = range.first;
                const DrawOutcome outcome = drawPicture(pool, v, range, sink);
                if (range.last <= failingRow) {
                    EXPECT_EQ(outcome.end, DrawOutcome::End::Completed);
                    EXPECT_EQ(sink.nextRow, range.last);
                } else if (range.first <= failingRow) {
                    // This part holds the whole picture's first fault.
                    EXPECT_EQ(outcome.fault, whole.fault);
                    EXPECT_EQ(sink.picture.pixels, whole.pixels - range.first * v.width);
                } else {
                    // Below it: rows the whole picture never reaches, which may fail on their own.
                    EXPECT_NE(outcome.end, DrawOutcome::End::Stopped);
                }
                const auto begin = static_cast<std::ptrdiff_t>(range.first) * v.width;
                const auto end = std::min(static_cast<std::ptrdiff_t>(range.last) * v.width,
                                          static_cast<std::ptrdiff_t>(whole.pixels));
                if (end > begin) {
                    EXPECT_TRUE(std::equal(whole.grey.begin() + begin, whole.grey.begin() + end,
                                           sink.picture.grey.begin() + begin));
                }
            }
        }
    }
}

TEST(RenderDriver, UnknownKindsDrawNothingAfterTheStepSizes)
{
    RowPool pool(2);
    for (const std::int32_t kind : {-1, 3}) {
        test::View v;
        v.kind = kind;
        PictureSink sink(v);
        EXPECT_EQ(drawPicture(pool, v, sink).end, DrawOutcome::End::UnknownKind);
        EXPECT_EQ(sink.nextRow, 0);
        v.width = 0;  // the step size still comes first
        EXPECT_EQ(drawPicture(pool, v, sink).fault, FpFault::ZeroDivide);
    }
}

TEST(RowPool, AbandonStopsRowsMidway)
{
    RowPool pool(4);
    const test::View endless = kEndless;
    const auto start = std::chrono::steady_clock::now();
    const RunSteps steps = computeRunSteps(endless.re_min, endless.re_max, endless.im_min, endless.im_max,
                                           endless.width, endless.height);
    const RowParams params{endless.kind, endless.iterations, endless.re_c, endless.im_c, endless.re_min, steps.dx,
                           endless.width};
    const std::vector<double> ys = rowPositions(endless.im_max, steps.dy, endless.height).ys;
    {
        RowRun run(pool, params, ys);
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
        RowRun run(pool, params, ys);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The rows of a view as a run takes them.
struct RunInput {
    RowParams params;
    std::vector<double> ys;
};
RunInput runInput(const test::View &v)
{
    const RunSteps steps = computeRunSteps(v.re_min, v.re_max, v.im_min, v.im_max, v.width, v.height);
    return {{v.kind, v.iterations, v.re_c, v.im_c, v.re_min, steps.dx, v.width},
            rowPositions(v.im_max, steps.dy, v.height).ys};
}


TEST(RowPool, GoesOnWithTheThreadsThatStarted)
{
    // The system refuses the seventh worker (as under a memory limit), or
    // the second, or every one; half of those that started stay.
    const struct { int refusedAt; int threads; } cases[] = {{6, 4}, {5, 4}, {1, 2}, {0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusedAt);
        int started = 0;
        RowPool pool(8, [&](std::function<void()> work) {
            if (started == c.refusedAt)
                throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
            ++started;
            return std::thread(std::move(work));
        });
        EXPECT_EQ(pool.threads(), c.threads);
        for (const test::View &v : {test::View{}, test::View{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 200, 90, 70}})
            expectSamePicture(test::renderPicture(v), renderWithPool(pool, v));
    }
    // One thread starts none.
    RowPool one(1, [](std::function<void()>) -> std::thread { throw std::logic_error("no worker for one thread"); });
    EXPECT_EQ(one.threads(), 1);
}

TEST(RowPool, DestroyingItStopsTheRowsOfRunsStillAlive)
{
    const auto start = std::chrono::steady_clock::now();
    {
        const RunInput endless = runInput(kEndless);
        auto pool = std::make_unique<RowPool>(4);
        RowRun run(*pool, endless.params, endless.ys);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the workers are mid-row
        pool.reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A run that outlives its pool goes on without workers, the rows they
    // dropped included, on rows of tens of milliseconds.
    test::View v = kSlowRows;
    v.height = 3;
    const test::Picture expected = test::renderPicture(v);
    const RunInput input = runInput(v);
    auto pool = std::make_unique<RowPool>(4);
    RowRun run(*pool, input.params, input.ys);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the workers are mid-row
    pool.reset();
    std::vector<std::uint8_t> picture;
    for (std::int32_t i = 0; i < run.rows(); ++i) {
        const RowRun::Row row = run.waitRow(i);
        ASSERT_EQ(row.outcome.written, v.width);
        picture.insert(picture.end(), row.grey, row.grey + v.width);
    }
    EXPECT_TRUE(picture == expected.grey);
}

TEST(RowPool, RowsAreAskedForInTurn)
{
    const test::View v{kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 50, 40, 30};
    const RunInput input = runInput(v);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RowPool pool(threads);
        RowRun run(pool, input.params, input.ys);
        EXPECT_THROW(run.waitRow(1), std::logic_error);   // the first row is row 0
        EXPECT_THROW(run.waitRow(-1), std::logic_error);
        EXPECT_EQ(run.waitRow(0).outcome.written, v.width);
        EXPECT_THROW(run.waitRow(2), std::logic_error);   // no row skipped
        const RowRun::Row one = run.waitRow(1);
        EXPECT_EQ(run.waitRow(1).grey, one.grey);         // the row held, again
        EXPECT_THROW(run.waitRow(0), std::logic_error);   // no way back
        const test::Picture expected = test::renderPicture(v);
        EXPECT_TRUE(std::equal(one.grey, one.grey + v.width, expected.grey.begin() + v.width));
        for (std::int32_t i = 2; i < run.rows(); ++i)
            run.waitRow(i);
        EXPECT_THROW(run.waitRow(run.rows()), std::logic_error);
        run.abandon();
        EXPECT_THROW(run.waitRow(0), std::logic_error);
    }
}

RowPool::ThreadStarter plainThreads()
{
    return [](std::function<void()> work) { return std::thread(std::move(work)); };
}

// Row i of a reference picture.
std::vector<std::uint8_t> referenceRow(const test::Picture &picture, std::int32_t width, std::int32_t i)
{
    const auto begin = picture.grey.begin() + static_cast<std::ptrdiff_t>(i) * width;
    return {begin, begin + width};
}

TEST(RowPool, SmallWindowsWrapAroundWithTheHeldRowUntouched)
{
    // A window of one slot hands every row from a worker to the consumer and
    // back; two or three slots wrap around hundreds of times. The consumer
    // asks each row twice, the second time after the workers had time to
    // run ahead, and the row it holds must not change meanwhile. Halfway, a
    // run nested in the consumer's loop takes the workers.
    const struct { int threads; std::int32_t window; } cases[] = {{2, 1}, {8, 1}, {8, 2}, {3, 3}, {6, 5}};
    const test::View views[] = {
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 60, 23, 400},
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 200, 70, 150},
        {kJulia, -1.4, 1.4, -1.4, 5, kNaN, 0, 20, 9, 300},  // fault some rows down
    };
    const test::View nested{kMandelbrot3, -1.3, 1.3, -1.3, 1.3, 0, 0, 50, 31, 40};
    const test::Picture nestedExpected = test::renderPicture(nested);
    for (const test::View &v : views) {
        const test::Picture expected = test::renderPicture(v);
        const RunInput input = runInput(v);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << v.kind << " threads " << c.threads << " window "
                                            << c.window);
            RowPool pool(c.threads, plainThreads(), c.window);
            RowRun run(pool, input.params, input.ys);
            std::int64_t pixels = 0;
            for (std::int32_t i = 0; i < run.rows(); ++i) {
                const RowRun::Row first = run.waitRow(i);
                const std::vector<std::uint8_t> levels(first.grey, first.grey + first.outcome.written);
                if (i % 37 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (i == run.rows() / 2)
                    expectSamePicture(nestedExpected, renderWithPool(pool, nested));
                const RowRun::Row again = run.waitRow(i);
                ASSERT_EQ(again.grey, first.grey);
                ASSERT_EQ(again.outcome.written, first.outcome.written);
                ASSERT_TRUE(std::equal(levels.begin(), levels.end(), again.grey)) << "row " << i;
                std::vector<std::uint8_t> want = referenceRow(expected, v.width, i);
                want.resize(static_cast<std::size_t>(std::min<std::int64_t>(v.width, expected.pixels - pixels)));
                ASSERT_TRUE(levels == want) << "row " << i;
                pixels += first.outcome.written;
                if (first.outcome.fault != FpFault::None) {
                    EXPECT_EQ(first.outcome.fault, expected.fault);
                    break;
                }
            }
            EXPECT_EQ(pixels, expected.pixels);
        }
    }
}


TEST(RowPool, AStopRequestEndsTheWaitAndTheRowsGoOnOnceLowered)
{
    // Raised from another thread, as a signal handler would, with no wake-up:
    // the consumer waits for a row a worker computes (one slot) or helps
    // (a wider window), and the workers give their rows back. Lowered
    // again, the same row can be asked for and the run ends with the
    // reference picture, the rows given back computed again.
    const test::Picture expected = test::renderPicture(kSlowRows);
    const RunInput input = runInput(kSlowRows);
    const struct { int threads; std::int32_t window; } cases[] = {{2, 1}, {4, 0}, {1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " window " << c.window);
        RowPool pool(c.threads, plainThreads(), c.window);
        std::atomic<bool> request{false};
        RowRun run(pool, input.params, input.ys, &request);
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            request.store(true);
        });
        const RowRun::Row stopped = run.waitRow(0);
        raiser.join();
        EXPECT_TRUE(stopped.stopped);
        EXPECT_TRUE(run.waitRow(0).stopped);  // still raised
        request.store(false);
        std::vector<std::uint8_t> picture;
        for (std::int32_t i = 0; i < run.rows(); ++i) {
            const RowRun::Row row = run.waitRow(i);
            ASSERT_FALSE(row.stopped);
            ASSERT_EQ(row.outcome.written, kSlowRows.width);
            picture.insert(picture.end(), row.grey, row.grey + kSlowRows.width);
        }
        EXPECT_TRUE(picture == expected.grey);
    }
}

TEST(RowPool, AConsumerWaitingOnAnotherThreadOutlivesThePool)
{
    // The consumer sleeps for a row a worker holds when the pool goes: the
    // worker gives the row back, and the consumer computes it and the rest.
    const test::Picture expected = test::renderPicture(kSlowRows);
    const RunInput input = runInput(kSlowRows);
    for (const std::int32_t window : {1, 3}) {
        SCOPED_TRACE(window);
        auto pool = std::make_unique<RowPool>(3, plainThreads(), window);
        RowRun run(*pool, input.params, input.ys);
        std::vector<std::uint8_t> picture;
        std::thread consumer([&] {
            for (std::int32_t i = 0; i < run.rows(); ++i) {
                const RowRun::Row row = run.waitRow(i);
                if (row.outcome.written != kSlowRows.width)
                    return;
                picture.insert(picture.end(), row.grey, row.grey + kSlowRows.width);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        pool.reset();
        consumer.join();
        EXPECT_TRUE(picture == expected.grey);
    }
}

TEST(RowPool, AbandonWithRowsClaimedFinishedAndGivenBack)
{
    // Rows finished ahead, rows mid-way on the workers, the consumer's own:
    // abandoned at each stage, the pool serves the next run in full.
    const test::View next{kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 100, 40, 30};
    const test::Picture nextExpected = test::renderPicture(next);
    const RunInput slow = runInput(kSlowRows);
    for (const std::int32_t taken : {0, 1, 3}) {
        SCOPED_TRACE(taken);
        RowPool pool(4, plainThreads(), 4);
        {
            RowRun run(pool, slow.params, slow.ys);
            for (std::int32_t i = 0; i < taken; ++i)
                run.waitRow(i);
            run.abandon();
            EXPECT_EQ(run.rows(), 0);
        }
        expectSamePicture(nextExpected, renderWithPool(pool, next));
    }
}

TEST(RenderDriver, RowPositionsStopBeforeAFaultingAdvance)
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
    const int hardware = processors::available();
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
