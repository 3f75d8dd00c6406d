#pragma once

// Rows of the escape-time picture computed ahead on worker threads, handed
// to one consumer in order, with exactly the results of the plain row loop.
//
//   RowPool pool(rowThreadsFromEnvironment());      // once, for the program
//   RowRun run(pool, params, ys);
//   for (i = 0; i < run.rows(); ++i) {
//       const RowRun::Row row = run.waitRow(i);      // blocks; helps compute
//       commit row.grey[0 .. row.outcome.written), stop on row.outcome.fault
//   }
//
// Pictures go through the render driver (render_driver.h), which owns that
// loop and the order of its faults.
//
// The pool's workers are shared by all runs alive at the same time; the run
// created last (a run nested in an outer one) has priority. A run computes
// at most a window of rows ahead of its consumer, a few claims per thread
// or, for narrow rows, up to a megabyte of them, so its memory is bounded
// whatever the height. Workers claim rows and hand them over without a lock
// (the protocol is described in row_pool.cpp); a claim takes as many
// neighbouring rows as the source computes best at once (rowsAtOnce), fewer
// when the picture has too few rows to give every thread several claims.
// Destroying a run (or abandon()) stops it at once: workers mid-row notice
// within a few thousand steps and drop their rows. Workers touch nothing
// but the buffers of the run.
//
// Rows come from a row source (row_source.h): the ordinary arithmetic's
// fast rows, or another arithmetic's. With one thread there are no workers
// at all: waitRow computes the rows on the calling thread. With more, the
// pool has threads - 1 workers and the consumer helps them while it waits.

#include "rows/row_source.h"
#include "core/render_core.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace moravel {

// The variable that sets the number of threads, and the most threads a
// count may ask for (more would only cost memory).
inline constexpr const char *kRowThreadsVariable = "MORAVEL_THREADS";
inline constexpr int kMostRowThreads = 1024;

// The count a text asks for, as --threads and MORAVEL_THREADS take it: a
// whole number from 1 to kMostRowThreads in decimal, with nothing before
// or after it; none for anything else.
std::optional<int> rowThreadsOf(std::string_view text);

// The number of threads for the pool: MORAVEL_THREADS when it holds a
// count, otherwise the processors the process may run on (processors.h:
// its affinity mask and its control group's CPU quota). A program that can
// refuse a bad value checks the variable with rowThreadsOf first.
int rowThreadsFromEnvironment();

class RowPool {
public:
    // Starts threads - 1 workers. When a thread cannot be started (the
    // system is out of threads or memory), the pool goes on with half of
    // those that started, leaving room for the rest of the program: threads()
    // tells how many it has, the calling thread included.
    explicit RowPool(int threads);
    // The same with the workers started by start (tests make it fail), and
    // when windowLimit is positive, runs computing at most that many rows
    // ahead (tests wrap a window of one or two slots around many times).
    using ThreadStarter = std::function<std::thread(std::function<void()> work)>;
    RowPool(int threads, const ThreadStarter &start, std::int32_t windowLimit = 0);
    // Stops the rows the workers are computing and joins them; runs still
    // alive then go on without them, their dropped rows computed by waitRow.
    ~RowPool();
    RowPool(const RowPool &) = delete;
    RowPool &operator=(const RowPool &) = delete;

    int threads() const { return m_threads; }

    struct Shared;

private:
    friend class RowRun;

    int m_threads;
    std::int32_t m_windowLimit;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers;
};

class RowRun {
public:
    // The rows at ys[0 .. ys.size()), each with the row parameters (a known kind).
    // stopRequest, when given, is a stop asked for from outside (a signal
    // handler may raise it): rows in progress are dropped as on abandon(),
    // and waitRow returns a stopped Row. It must outlive the run.
    RowRun(RowPool &pool, const RowParams &params, std::vector<double> ys,
           const std::atomic<bool> *stopRequest = nullptr);
    // The rows of any source. With keepCounts, every row also hands out its
    // pixels' escape counts and final moduli.
    RowRun(RowPool &pool, std::shared_ptr<const RowSource> source, bool keepCounts,
           const std::atomic<bool> *stopRequest = nullptr);
    ~RowRun();
    RowRun(const RowRun &) = delete;
    RowRun &operator=(const RowRun &) = delete;

    std::int32_t rows() const;

    struct Row {
        const std::uint8_t *grey;  // width levels, the first outcome.written of them valid
        RowOutcome outcome;
        bool stopped = false;      // the stop request came first: no levels
        const std::int32_t *counts = nullptr;   // with keepCounts: width counts, as grey
        const float *finalModulus = nullptr;    // with keepCounts: width moduli, as grey
    };
    // Row i, for i = 0, 1, 2, ... in turn; the row last handed out may be
    // asked for again. The levels stay valid until the next call or the end
    // of the run. Any other row, or a call after abandon(), is a programming
    // error: std::logic_error, and nothing is computed or handed out.
    Row waitRow(std::int32_t i);

    // Stops the run; no row may be asked for after it.
    void abandon();

    struct State;

private:
    std::shared_ptr<RowPool::Shared> m_pool;
    std::shared_ptr<State> m_state;
    RowScratch m_scratch;  // for the rows the consumer computes itself
};

} // namespace moravel
