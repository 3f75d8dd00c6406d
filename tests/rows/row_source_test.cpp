// Rows of any source through the render driver, and the escape counts that
// sinks may keep: the counts and final moduli of the ordinary rows are the
// plain loop's, one point at a time, on every thread count; the driver
// commits a source's rows in order, counts before levels, and ends at the
// first fault.

#include "rows/render_driver.h"
#include "rows/row_pool.h"
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace moravel {
namespace {

// Keeps every committed row's counts and moduli, in the order they came.
class CountingSink : public RowSink {
public:
    explicit CountingSink(bool keep) : m_keep(keep) {}

    bool keepsCounts() const override { return m_keep; }
    void commitCounts(std::int32_t row, const std::int32_t *counts, const float *moduli,
                      std::int32_t written) override
    {
        events.push_back({row, 'c'});
        this->counts.insert(this->counts.end(), counts, counts + written);
        this->moduli.insert(this->moduli.end(), moduli, moduli + written);
    }
    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        events.push_back({row, 'g'});
        grey.insert(grey.end(), levels, levels + written);
    }
    bool rowFinished(std::int32_t, std::int32_t bar) override
    {
        bars.push_back(bar);
        return true;
    }

    struct Event {
        std::int32_t row;
        char what;
        bool operator==(const Event &) const = default;
    };
    std::vector<Event> events;
    std::vector<std::int32_t> counts;
    std::vector<float> moduli;
    std::vector<std::uint8_t> grey;
    std::vector<std::int32_t> bars;

private:
    bool m_keep;
};

using test::PlainCounts;
using test::plainCounts;

TEST(RowCounts, AreThePlainLoopsOnEveryThreadCount)
{
    const double big = std::numeric_limits<double>::max();
    const PictureParams views[] = {
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 300, 61, 37},
        {kJulia, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 40, 33},
        {kMandelbrot3, -1.5, 1.5, -1.5, 1.5, 0, 0, 70000, 23, 19},  // no table of grey levels
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, -5, 20, 10},         // no steps: the plain rows
        {kJulia, -big, big, -1, 1, 0, 0, 50, 17, 9},                 // faults part-way
        {kMandelbrot2, 0.25, 0.25, 0, 0, 0, 0, 1000, 8, 4},          // a repeating orbit
        {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 200, 30, 500},        // many rows a claim on every count
    };
    for (const PictureParams &view : views) {
        const PlainCounts expected = plainCounts(view);
        for (const int threads : {1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "kind " << view.kind << ", N " << view.iterations << ", threads "
                                            << threads);
            RowPool pool(threads);
            CountingSink sink(true);
            drawPicture(pool, view, sink);
            EXPECT_EQ(sink.counts, expected.counts);
            ASSERT_EQ(sink.moduli.size(), expected.moduli.size());
            for (std::size_t k = 0; k < expected.moduli.size(); ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(sink.moduli[k]), std::bit_cast<std::uint32_t>(expected.moduli[k]))
                    << "pixel " << k;
        }
    }
}

TEST(RowCounts, AreNotHandedToASinkThatDoesNotKeepThem)
{
    RowPool pool(3);
    CountingSink sink(false);
    drawPicture(pool, {kMandelbrot2, -2, 1, -1.5, 1.5, 0, 0, 100, 16, 8}, sink);
    EXPECT_TRUE(sink.counts.empty());
    EXPECT_EQ(sink.grey.size(), 16u * 8u);
}

// A source whose row i has the level i in every pixel and the count 10 * i,
// with a fault at the third pixel of one row.
class NumberedRows : public RowSource {
public:
    NumberedRows(std::int32_t rows, std::int32_t faultRow) : m_rows(rows), m_faultRow(faultRow) {}
    std::int32_t width() const override { return 5; }
    std::int32_t rows() const override { return m_rows; }
    bool computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &,
                    RowScratch &) const override
    {
        const std::int32_t written = i == m_faultRow ? 2 : 5;
        for (std::int32_t j = 0; j < written; ++j) {
            cells.grey[j] = static_cast<std::uint8_t>(i);
            if (cells.counts) {
                cells.counts[j] = 10 * i;
                cells.finalModulus[j] = static_cast<float>(i);
            }
        }
        outcome = {written, i == m_faultRow ? FpFault::Overflow : FpFault::None};
        return true;
    }

private:
    std::int32_t m_rows;
    std::int32_t m_faultRow;
};

TEST(DrawRows, CommitsASourcesRowsInOrderCountsFirstUpToTheFault)
{
    for (const int threads : {1, 4}) {
        RowPool pool(threads);
        CountingSink sink(true);
        const DrawOutcome outcome =
            drawRows(pool, std::make_shared<NumberedRows>(40, 25), 100, 0.25, sink);
        EXPECT_EQ(outcome.end, DrawOutcome::End::Fault);
        EXPECT_EQ(outcome.fault, FpFault::Overflow);
        ASSERT_EQ(sink.events.size(), 2u * 26u);
        for (std::int32_t i = 0; i <= 25; ++i) {
            EXPECT_EQ(sink.events[2 * static_cast<std::size_t>(i)], (CountingSink::Event{100 + i, 'c'}));
            EXPECT_EQ(sink.events[2 * static_cast<std::size_t>(i) + 1], (CountingSink::Event{100 + i, 'g'}));
        }
        EXPECT_EQ(sink.grey.size(), 25u * 5u + 2u);
        EXPECT_EQ(sink.grey.back(), 25);
        EXPECT_EQ(sink.counts.back(), 250);
        // Rows before the fault were finished, with the bar of their row number.
        ASSERT_EQ(sink.bars.size(), 25u);
        EXPECT_EQ(sink.bars.front(), 25);   // trunc(100 * 0.25)
        EXPECT_EQ(sink.bars.back(), 31);    // trunc(124 * 0.25)
    }
}

TEST(DrawRows, RaisesTheFaultAfterTheLastRow)
{
    RowPool pool(2);
    CountingSink sink(false);
    const DrawOutcome outcome =
        drawRows(pool, std::make_shared<NumberedRows>(6, -1), 0, 1.0, sink, nullptr, FpFault::InvalidOp);
    EXPECT_EQ(outcome.end, DrawOutcome::End::Fault);
    EXPECT_EQ(outcome.fault, FpFault::InvalidOp);
    EXPECT_EQ(sink.grey.size(), 30u);
    EXPECT_EQ(sink.bars.size(), 5u);
}

// Numbered rows that a source computes several at a time, noting every call.
// With finishOne, a call for several rows finishes only the first of them,
// as a stop or a lack of memory would leave them. With meet, the first call
// waits until a second thread calls too, so that a worker computes claims
// however fast the consumer would take them all (it cannot take more than
// one claim at a time).
class RowsAtOnce : public NumberedRows {
public:
    RowsAtOnce(std::int32_t rows, std::int32_t atOnce, bool finishOne, bool meet = false)
        : NumberedRows(rows, -1), m_atOnce(atOnce), m_finishOne(finishOne), m_meet(meet)
    {
    }
    std::int32_t rowsAtOnce() const override { return m_atOnce; }
    std::int32_t computeRows(std::int32_t first, std::span<const RowCells> cells, std::span<RowOutcome> outcomes,
                             const RowStops &stops, RowScratch &scratch) const override
    {
        {
            std::unique_lock lock(m_mutex);
            m_calls.push_back({first, static_cast<std::int32_t>(cells.size())});
            m_threads.insert(std::this_thread::get_id());
            m_met.notify_all();
            m_met.wait(lock, [&] { return !m_meet || m_threads.size() >= 2; });
        }
        const std::size_t finished = m_finishOne ? 1 : cells.size();
        for (std::size_t k = 0; k < finished; ++k)
            computeRow(first + static_cast<std::int32_t>(k), cells[k], outcomes[k], stops, scratch);
        return static_cast<std::int32_t>(finished);
    }
    bool computeRow(std::int32_t i, const RowCells &cells, RowOutcome &outcome, const RowStops &stops,
                    RowScratch &scratch) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_computed[static_cast<std::size_t>(i)];
        }
        return NumberedRows::computeRow(i, cells, outcome, stops, scratch);
    }

    struct Call {
        std::int32_t first, count;
    };
    std::vector<Call> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<int> computed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_computed;
    }
    std::size_t threads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

private:
    std::int32_t m_atOnce;
    bool m_finishOne;
    bool m_meet;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_met;
    mutable std::set<std::thread::id> m_threads;
    mutable std::vector<Call> m_calls;
    mutable std::vector<int> m_computed = std::vector<int>(1000);
};

// Claims of several rows: every row computed once and committed in order,
// no claim larger than the source asks or, on several threads, than leaves
// each thread claims of its own; a single thread takes whole claims.
TEST(DrawRows, ClaimsSeveralRowsOfASourceThatComputesThemTogether)
{
    struct Case {
        int threads;
        std::int32_t rows, atOnce, largest;
    };
    const Case cases[] = {
        {1, 100, 7, 7}, {1, 5, 7, 5}, {1, 60, 1, 1}, {3, 1000, 6, 6}, {4, 96, 16, 3}, {8, 50, 16, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows, " << c.atOnce
                                        << " at once");
        RowPool pool(c.threads);
        CountingSink sink(true);
        const auto source = std::make_shared<RowsAtOnce>(c.rows, c.atOnce, false, c.threads > 1);
        EXPECT_EQ(drawRows(pool, source, 0, 1.0, sink).end, DrawOutcome::End::Completed);
        ASSERT_EQ(sink.grey.size(), 5u * static_cast<std::size_t>(c.rows));
        for (std::int32_t i = 0; i < c.rows; ++i)
            ASSERT_EQ(sink.grey[5 * static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i));
        const std::vector<int> computed = source->computed();
        EXPECT_TRUE(std::all_of(computed.begin(), computed.begin() + c.rows, [](int n) { return n == 1; }));
        std::int32_t largest = 0;
        std::int32_t rows = 0;
        for (const RowsAtOnce::Call &call : source->calls()) {
            largest = std::max(largest, call.count);
            rows += call.count;
            if (c.threads == 1) {
                EXPECT_EQ(call.count, std::min(c.atOnce, c.rows - call.first));
            }
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_LE(largest, c.largest);
        EXPECT_TRUE(c.threads > 1 ? source->threads() >= 2 : source->threads() == 1);
        if (c.threads == 1) {
            EXPECT_EQ(largest, c.largest);
        }
    }
}

// The rows of a claim that were not finished are given back: each is then
// computed on its own, once, and the picture is the same.
TEST(DrawRows, RowsOfAClaimLeftUnfinishedAreComputedOnTheirOwn)
{
    for (const int threads : {1, 3}) {
        RowPool pool(threads);
        CountingSink sink(false);
        const auto source = std::make_shared<RowsAtOnce>(300, 4, true, threads > 1);
        EXPECT_EQ(drawRows(pool, source, 0, 1.0, sink).end, DrawOutcome::End::Completed);
        ASSERT_EQ(sink.grey.size(), 5u * 300u);
        for (std::int32_t i = 0; i < 300; ++i)
            ASSERT_EQ(sink.grey[5 * static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i)) << threads;
        const std::vector<int> computed = source->computed();
        EXPECT_TRUE(std::all_of(computed.begin(), computed.begin() + 300, [](int n) { return n == 1; }));
        const std::vector<RowsAtOnce::Call> calls = source->calls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const RowsAtOnce::Call &c) { return c.count > 1; }));
    }
}

} // namespace
} // namespace moravel
