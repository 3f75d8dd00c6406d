#include "rows/row_pool.h"

#include "rows/ordinary_rows.h"
#include "system/processors.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

// How rows travel from the workers to the consumer without a lock.
//
// A run has `window` slots; row r lives in slot r % window. Three counters
// decide who may touch a slot:
//   - nextClaim: rows below it are claimed. A worker (or the consumer,
//     helping) claims rows n .. n + k - 1 by a compare-and-swap of n to
//     n + k, allowed while n + k <= rows and n + k <= held + window; k is
//     the run's rows at once (the source computes that many together), or
//     fewer at the end of the rows or of the window.
//   - held: the row the consumer holds, written by the consumer alone when
//     it asks for the next row. Rows below it are done with, so the slot of
//     any row below held + window is free. The consumer stores it with
//     release and claimers load it with acquire: the consumer's last reads
//     of a slot happen before the next row's writes into it.
//   - each slot's tag, written by the thread that claimed the slot's row:
//     2r once row r is finished (levels and outcome written first, then the
//     tag stored with release; the consumer loads it with acquire), 2r + 1
//     when row r was given back unfinished (the pool closing, a worker short
//     of memory, a stop request). Only the consumer takes a given-back row
//     again, when it comes to it, and alone, so no row ever has two writers.
//     The rows of one claim are tagged one after the other once all are
//     computed.
//
// The consumer waiting for row i publishes i in `awaited`, reads the run's
// futex word `wake`, looks at the slot's tag once more and sleeps on `wake`
// unless it changed. A worker that stores the tag of row r then loads
// `awaited`, and when it is r bumps `wake` and wakes the consumer. These
// accesses are all sequentially consistent: either the worker sees the
// consumer waiting, or the consumer's second look sees the tag; and a bump
// after the consumer read `wake` makes its sleep return at once. Nothing
// else is woken per row. While the pool closes, the consumer sleeps until
// the pool has lowered the stop and bumped `wake`. A stop request raised by
// a signal handler cannot wake anyone, so with one the consumer sleeps
// 10 ms at most.
//
// The pool's mutex and condition variable are only for workers without
// work: they look for a run there, newest first, and sleep when no run has
// a row to claim. A worker with a run goes from row to row without the
// lock, and looks for another run when it cannot claim in it or when the
// list of runs changed (its generation counter moved: a nested run has
// priority). A worker asleep counts itself in `sleepers` before its last
// look at the runs, the consumer stores held before it loads `sleepers`
// (sequentially consistent again), and takes the lock to wake one only
// when a worker sleeps.

namespace moravel {
namespace {

// Claims a run may compute ahead of its consumer, per thread of the pool.
constexpr std::int32_t kRowsAheadPerThread = 4;

// Claims of several rows at once leave at least this many claims to each
// thread, so that a picture of few rows still spreads over all of them.
constexpr std::int32_t kClaimsPerThread = 8;

// Narrow rows may go further ahead, up to this many bytes of levels: short
// rows would otherwise fill the window in a fraction of a millisecond, and
// the workers would sleep and wake again for every row the consumer takes
// (waking a thread can cost milliseconds on a loaded or virtual machine).
constexpr std::size_t kNarrowWindowBytes = std::size_t{1} << 20;

// The most memory the row buffers of one run may take.
constexpr std::size_t kWindowBytes = std::size_t{64} << 20;

// The bytes of one slot per pixel: a grey level, and a count and a modulus
// when they are kept.
constexpr std::size_t kGreyBytes = 1;
constexpr std::size_t kCountBytes = sizeof(std::int32_t) + sizeof(float);

// The rows one claim takes: what the source computes best at once, but
// never so many that some threads would have nothing to claim.
std::int32_t rowsPerClaim(const RowSource &source, int threads)
{
    std::int32_t atOnce = std::clamp(source.rowsAtOnce(), 1, kMostRowsAtOnce);
    if (threads > 1)
        atOnce = std::min(atOnce, std::max(1, source.rows() / (threads * kClaimsPerThread)));
    return atOnce;
}

std::int32_t windowFor(int threads, std::int32_t width, std::size_t pixelBytes, std::size_t rows,
                       std::int32_t atOnce)
{
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 1)) * pixelBytes;
    const auto claimRows = static_cast<std::size_t>(atOnce);
    if (threads <= 1)
        return static_cast<std::int32_t>(
            std::min({claimRows, std::max<std::size_t>(1, kWindowBytes / rowBytes), std::max<std::size_t>(1, rows)}));
    std::size_t window =
        static_cast<std::size_t>(kRowsAheadPerThread) * static_cast<std::size_t>(threads) * claimRows;
    window = std::max(window, kNarrowWindowBytes / rowBytes);
    window = std::min(window, std::max<std::size_t>(2, kWindowBytes / rowBytes));
    window = std::min(window, std::max<std::size_t>(1, rows));
    return static_cast<std::int32_t>(window);
}

constexpr std::int64_t finishedTag(std::int32_t row) { return std::int64_t{row} * 2; }
constexpr std::int64_t givenBackTag(std::int32_t row) { return std::int64_t{row} * 2 + 1; }

// Sleeps while word holds expected, at most timeoutMs when it is positive.
// Returns early on a wake, a signal or a spurious wake-up: callers look again.
void futexWait(std::atomic<std::uint32_t> &word, std::uint32_t expected, int timeoutMs)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected,
            timeoutMs > 0 ? &timeout : nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t> &word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr,
            0);
}

} // namespace

// One run's rows, shared by its consumer and the workers that computed in
// it; the protocol at the top of this file says who writes what when.
struct RowRun::State {
    // A slot's tag and outcome on their own cache line: threads finishing
    // neighbouring rows do not share one.
    struct alignas(64) Slot {
        std::atomic<std::int64_t> tag{-1};  // finishedTag or givenBackTag of its last row, or -1
        RowOutcome outcome;
    };

    State(std::shared_ptr<const RowSource> rowSource, bool keepCounts, std::int32_t slots, std::int32_t claimRows,
          const std::atomic<bool> *stopRequested)
        : source(std::move(rowSource)), stopRequest(stopRequested), rowCount(source->rows()), window(slots),
          atOnce(std::clamp(claimRows, 1, slots)),
          width(std::max(source->width(), 0)), levels(cellsFor(slots, width, true)),
          counts(cellsFor(slots, width, keepCounts)), moduli(cellsFor(slots, width, keepCounts)),
          slots(static_cast<std::size_t>(slots))
    {
    }

    static std::size_t cellsFor(std::int32_t slots, std::int32_t width, bool kept)
    {
        return kept ? static_cast<std::size_t>(slots) * static_cast<std::size_t>(std::max(width, 1)) : 0;
    }

    std::int32_t rows() const { return rowCount; }
    Slot &slotOf(std::int32_t row) { return slots[static_cast<std::size_t>(row % window)]; }
    std::size_t offsetOf(std::int32_t row) const
    {
        return static_cast<std::size_t>(row % window) * static_cast<std::size_t>(width);
    }
    std::uint8_t *levelsOf(std::int32_t row) { return levels.data() + offsetOf(row); }
    RowCells cellsOf(std::int32_t row)
    {
        if (counts.empty())
            return {levelsOf(row), nullptr, nullptr};
        return {levelsOf(row), counts.data() + offsetOf(row), moduli.data() + offsetOf(row)};
    }
    RowRun::Row finishedRow(std::int32_t row)
    {
        const RowCells cells = cellsOf(row);
        return {cells.grey, slotOf(row).outcome, false, cells.counts, cells.finalModulus};
    }

    bool requested() const { return stopRequest && stopRequest->load(std::memory_order_relaxed); }

    // The next rows inside the window after the row the consumer holds, up
    // to atOnce of them: the first, with their number in count; or -1.
    std::int32_t tryClaim(std::int32_t &count)
    {
        if (stop.load(std::memory_order_relaxed) || requested())
            return -1;
        std::int32_t next = nextClaim.load(std::memory_order_relaxed);
        for (;;) {
            const std::int64_t end =
                std::min(std::int64_t{held.load(std::memory_order_seq_cst)} + window, std::int64_t{rows()});
            if (next >= end)
                return -1;
            count = static_cast<std::int32_t>(std::min(std::int64_t{atOnce}, end - next));
            if (nextClaim.compare_exchange_weak(next, next + count, std::memory_order_relaxed))
                return next;
        }
    }

    bool claimable() const
    {
        const std::int32_t next = nextClaim.load(std::memory_order_relaxed);
        return !stop.load(std::memory_order_relaxed) && !requested() && next < rows()
               && next < std::int64_t{held.load(std::memory_order_seq_cst)} + window;
    }

    // Computes count claimed rows from first into their slots, with their
    // outcomes; returns how many of them, from the first, are finished.
    std::int32_t compute(std::int32_t first, std::int32_t count, std::span<RowOutcome> outcomes,
                         RowScratch &scratch)
    {
        std::array<RowCells, kMostRowsAtOnce> cells;
        for (std::int32_t k = 0; k < count; ++k)
            cells[static_cast<std::size_t>(k)] = cellsOf(first + k);
        const auto rowsOfClaim = static_cast<std::size_t>(count);
        return source->computeRows(first, {cells.data(), rowsOfClaim}, outcomes.first(rowsOfClaim),
                                   {&stop, stopRequest}, scratch);
    }

    // After compute on a worker: hands the rows to the consumer, the first
    // `finished` finished and the others given back, and wakes the consumer
    // when it waits for one of them.
    void publish(std::int32_t first, std::int32_t count, std::int32_t finished,
                 std::span<const RowOutcome> outcomes)
    {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t row = first + k;
            Slot &slot = slotOf(row);
            if (k < finished)
                slot.outcome = outcomes[static_cast<std::size_t>(k)];
            slot.tag.store(k < finished ? finishedTag(row) : givenBackTag(row), std::memory_order_seq_cst);
            if (awaited.load(std::memory_order_seq_cst) == row)
                wakeConsumer();
        }
    }

    void wakeConsumer()
    {
        wake.fetch_add(1, std::memory_order_seq_cst);
        futexWakeAll(wake);
    }

    const std::shared_ptr<const RowSource> source;
    const std::atomic<bool> *const stopRequest;  // from outside the run, or none
    const std::int32_t rowCount;
    const std::int32_t window;
    const std::int32_t atOnce;  // the rows of a claim, at most
    const std::int32_t width;
    std::vector<std::uint8_t> levels;  // window slots of width levels
    std::vector<std::int32_t> counts;  // the same slots' counts and moduli, when kept
    std::vector<float> moduli;
    std::vector<Slot> slots;
    std::atomic<std::int32_t> nextClaim{0};  // rows below it are claimed
    std::atomic<std::int32_t> held{0};       // the consumer's row; rows below it are done with
    std::atomic<std::int32_t> awaited{-1};   // the row the consumer sleeps for, or -1
    std::atomic<std::uint32_t> wake{0};      // the consumer's futex word
    std::atomic<bool> stop{false};           // set to abandon the run, or while the pool closes
    std::int32_t asked = -1;                 // the row last handed out; the consumer's alone
};

struct RowPool::Shared {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::vector<std::shared_ptr<RowRun::State>> runs;  // oldest first; the newest has priority
    std::atomic<std::uint64_t> generation{0};          // moves whenever runs changes
    std::atomic<int> sleepers{0};                      // workers waiting on workAvailable
    bool closing = false;
    std::size_t workersKept = SIZE_MAX;  // workers from this index on leave
};

namespace {

// Under the pool's mutex: the newest run with a row to claim, or none.
std::shared_ptr<RowRun::State> runWithWork(const RowPool::Shared &shared)
{
    for (auto it = shared.runs.rbegin(); it != shared.runs.rend(); ++it) {
        if ((*it)->claimable())
            return *it;
    }
    return {};
}

void workerLoop(const std::shared_ptr<RowPool::Shared> &shared, std::size_t index)
{
    RowScratch scratch;
    std::array<RowOutcome, kMostRowsAtOnce> outcomes;
    std::shared_ptr<RowRun::State> run;
    std::uint64_t seen = 0;
    for (;;) {
        std::int32_t row = -1;
        std::int32_t count = 0;
        if (run && shared->generation.load(std::memory_order_acquire) == seen)
            row = run->tryClaim(count);
        if (row < 0) {
            // An abandoned run's buffers go with its last owner, maybe this
            // one: freed outside the lock.
            run.reset();
            std::unique_lock lock(shared->mutex);
            for (;;) {
                if (shared->closing || index >= shared->workersKept)
                    return;
                seen = shared->generation.load(std::memory_order_relaxed);
                if ((run = runWithWork(*shared)))
                    break;
                shared->sleepers.fetch_add(1, std::memory_order_seq_cst);
                if ((run = runWithWork(*shared))) {
                    shared->sleepers.fetch_sub(1, std::memory_order_relaxed);
                    break;
                }
                shared->workAvailable.wait(lock);
                shared->sleepers.fetch_sub(1, std::memory_order_relaxed);
            }
            lock.unlock();
            row = run->tryClaim(count);
            if (row < 0)
                continue;  // taken by others meanwhile
        }
        std::int32_t finished = 0;
        bool outOfMemory = false;
        try {
            finished = run->compute(row, count, outcomes, scratch);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;  // the rows' buffers: the rows go back
        }
        run->publish(row, count, finished, outcomes);
        // Short of memory, this worker leaves its work to the others and to
        // the consumers, who report the lack if it lasts.
        if (outOfMemory)
            return;
    }
}

} // namespace

std::optional<int> rowThreadsOf(std::string_view text)
{
    // strtol would skip white space before the number and stop at a NUL.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) || text.find('\0') != text.npos)
        return std::nullopt;
    const std::string terminated(text);
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(terminated.c_str(), &end, 10);
    if (end != terminated.c_str() + terminated.size() || errno == ERANGE || n < 1 || n > kMostRowThreads)
        return std::nullopt;
    return static_cast<int>(n);
}

int rowThreadsFromEnvironment()
{
    if (const char *text = std::getenv(kRowThreadsVariable))
        if (const auto threads = rowThreadsOf(text))
            return *threads;
    return processors::available();
}

RowPool::RowPool(int threads)
    : RowPool(threads, [](std::function<void()> work) { return std::thread(std::move(work)); })
{
}

RowPool::RowPool(int threads, const ThreadStarter &start, std::int32_t windowLimit)
    : m_threads(1), m_windowLimit(windowLimit), m_shared(std::make_shared<Shared>())
{
    const int wanted = std::max(threads, 1) - 1;
    try {
        // Reserved first, so that a started thread is always kept.
        m_workers.reserve(static_cast<std::size_t>(wanted));
        for (std::size_t k = 0; k < static_cast<std::size_t>(wanted); ++k)
            m_workers.push_back(start([shared = m_shared, k] { workerLoop(shared, k); }));
    } catch (const std::exception &) {
        // Out of threads or memory: the system is at its limit. Half of the
        // workers that started leave again, so that the rest of the program
        // can still start its own threads and allocate; the others do the
        // work with the calling thread (alone when none started).
        const std::size_t kept = (m_workers.size() + 1) / 2;
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->workersKept = kept;
        }
        m_shared->workAvailable.notify_all();
        for (std::size_t k = kept; k < m_workers.size(); ++k)
            m_workers[k].join();
        m_workers.resize(kept);
    }
    m_threads = static_cast<int>(m_workers.size()) + 1;
}

RowPool::~RowPool()
{
    {
        // Workers mid-row drop their rows within a few thousand steps and
        // give them back; none claims another once its run is stopped.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
        for (const std::shared_ptr<RowRun::State> &run : m_shared->runs)
            run->stop.store(true, std::memory_order_seq_cst);
    }
    m_shared->workAvailable.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    // The runs still alive go on with their consumers alone, the rows given
    // back included.
    const std::lock_guard lock(m_shared->mutex);
    for (const std::shared_ptr<RowRun::State> &run : m_shared->runs) {
        run->stop.store(false, std::memory_order_seq_cst);
        run->wakeConsumer();
    }
}

RowRun::RowRun(RowPool &pool, const RowParams &params, std::vector<double> ys,
               const std::atomic<bool> *stopRequest)
    : RowRun(pool, std::make_shared<OrdinaryRows>(params, std::move(ys)), false, stopRequest)
{
}

RowRun::RowRun(RowPool &pool, std::shared_ptr<const RowSource> source, bool keepCounts,
               const std::atomic<bool> *stopRequest)
    : m_pool(pool.m_shared)
{
    const std::size_t pixelBytes = kGreyBytes + (keepCounts ? kCountBytes : 0);
    const std::int32_t atOnce = rowsPerClaim(*source, pool.threads());
    std::int32_t window = windowFor(pool.threads(), source->width(), pixelBytes,
                                    static_cast<std::size_t>(std::max(source->rows(), 0)), atOnce);
    if (pool.m_windowLimit > 0)
        window = std::min(window, pool.m_windowLimit);
    m_state = std::make_shared<State>(std::move(source), keepCounts, window, atOnce, stopRequest);
    if (pool.threads() > 1) {
        {
            const std::lock_guard lock(m_pool->mutex);
            m_pool->runs.push_back(m_state);
            m_pool->generation.fetch_add(1, std::memory_order_release);
        }
        m_pool->workAvailable.notify_all();
    }
}

RowRun::~RowRun() { abandon(); }

std::int32_t RowRun::rows() const { return m_state ? m_state->rows() : 0; }

RowRun::Row RowRun::waitRow(std::int32_t i)
{
    if (!m_state)
        throw std::logic_error("RowRun::waitRow after abandon()");
    State &s = *m_state;
    // Handing out any other row could give one slot to two rows at once.
    if (i < 0 || i >= s.rows() || (i != s.asked && i != s.asked + 1))
        throw std::logic_error("RowRun::waitRow: rows are asked for in turn");
    s.asked = i;
    if (i > s.held.load(std::memory_order_relaxed)) {
        // The previous row's slot is free for the row a window ahead.
        s.held.store(i, std::memory_order_seq_cst);
        if (m_pool->sleepers.load(std::memory_order_seq_cst) > 0 && s.claimable()) {
            const std::lock_guard lock(m_pool->mutex);
            m_pool->workAvailable.notify_one();
        }
    }
    State::Slot &slot = s.slotOf(i);
    for (;;) {
        const std::int64_t tag = slot.tag.load(std::memory_order_acquire);
        if (tag == finishedTag(i))
            return s.finishedRow(i);
        if (s.requested())
            return {nullptr, {}, true};
        const bool closing = s.stop.load(std::memory_order_seq_cst);
        // The row given back, alone, or rows to help with instead of idling.
        std::int32_t count = 1;
        const std::int32_t row = tag == givenBackTag(i) && !closing ? i : s.tryClaim(count);
        if (row >= 0) {
            std::array<RowOutcome, kMostRowsAtOnce> outcomes;
            std::int32_t finished = 0;
            try {
                finished = s.compute(row, count, outcomes, m_scratch);
            } catch (...) {
                // Short of memory: the rows go back, to be asked for again.
                for (std::int32_t k = 0; k < count; ++k)
                    s.slotOf(row + k).tag.store(givenBackTag(row + k), std::memory_order_release);
                throw;
            }
            for (std::int32_t k = 0; k < count; ++k) {
                State::Slot &computed = s.slotOf(row + k);
                if (k < finished)
                    computed.outcome = outcomes[static_cast<std::size_t>(k)];
                computed.tag.store(k < finished ? finishedTag(row + k) : givenBackTag(row + k),
                                   std::memory_order_release);
            }
            continue;
        }
        // Row i is being computed by a worker, or the pool is closing.
        s.awaited.store(i, std::memory_order_seq_cst);
        const std::uint32_t word = s.wake.load(std::memory_order_seq_cst);
        const std::int64_t again = slot.tag.load(std::memory_order_seq_cst);
        if (again == tag && closing == s.stop.load(std::memory_order_seq_cst) && !s.requested())
            futexWait(s.wake, word, s.stopRequest ? 10 : 0);
        s.awaited.store(-1, std::memory_order_relaxed);
    }
}

void RowRun::abandon()
{
    if (!m_state)
        return;
    {
        const std::lock_guard lock(m_pool->mutex);
        m_state->stop.store(true, std::memory_order_relaxed);
        auto &runs = m_pool->runs;
        runs.erase(std::remove(runs.begin(), runs.end(), m_state), runs.end());
        m_pool->generation.fetch_add(1, std::memory_order_release);
    }
    m_state.reset();
}

} // namespace moravel
