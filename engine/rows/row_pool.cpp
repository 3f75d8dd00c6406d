#include "engine/rows/row_pool.h"

#include "engine/core/x87_control.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

namespace moravel {
namespace {

// Rows a run may compute ahead of its consumer, per thread of the pool.
constexpr std::int32_t kRowsAheadPerThread = 4;

// Narrow rows may go further ahead, up to this many bytes of levels: short
// rows would otherwise fill the window in a fraction of a millisecond, and
// the workers would sleep and wake again for every row the consumer takes
// (waking a thread can cost milliseconds on a loaded or virtual machine).
constexpr std::size_t kNarrowWindowBytes = std::size_t{1} << 20;

// The most memory the row buffers of one run may take.
constexpr std::size_t kWindowBytes = std::size_t{64} << 20;

std::int32_t windowFor(int threads, std::int32_t width, std::size_t rows)
{
    if (threads <= 1)
        return 1;
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 1));
    std::size_t window = static_cast<std::size_t>(kRowsAheadPerThread) * static_cast<std::size_t>(threads);
    window = std::max(window, kNarrowWindowBytes / rowBytes);
    window = std::min(window, std::max<std::size_t>(2, kWindowBytes / rowBytes));
    window = std::min(window, std::max<std::size_t>(1, rows));
    return static_cast<std::int32_t>(window);
}

} // namespace

// One run's rows. The pool's mutex guards everything here except stop and
// the levels of a row while the one thread that claimed it computes it.
struct RowRun::State {
    State(const RowParams &params, std::vector<double> rowYs, std::int32_t slots,
          const std::atomic<bool> *stopRequested)
        : plan(params), stopRequest(stopRequested), ys(std::move(rowYs)), window(slots),
          width(std::max(params.width, 0)),
          levels(static_cast<std::size_t>(slots) * static_cast<std::size_t>(std::max(width, 1))),
          outcomes(static_cast<std::size_t>(slots)), slotRow(static_cast<std::size_t>(slots), -1)
    {
        // At most a window of rows is claimed at once, so giving one back
        // never allocates: it may happen for lack of memory.
        dropped.reserve(static_cast<std::size_t>(slots));
    }

    std::int32_t rows() const { return static_cast<std::int32_t>(ys.size()); }
    std::size_t slotOf(std::int32_t row) const { return static_cast<std::size_t>(row % window); }
    std::uint8_t *levelsOf(std::int32_t row) { return levels.data() + slotOf(row) * static_cast<std::size_t>(width); }

    // A row can be claimed while it is inside the window after the row the
    // consumer holds: its slot is free then. Rows dropped by a stopped worker
    // come first.
    bool claimable() const
    {
        return !stop.load(std::memory_order_relaxed) && !requested()
               && (!dropped.empty() || (nextClaim < rows() && nextClaim < held + window));
    }

    bool requested() const { return stopRequest && stopRequest->load(std::memory_order_relaxed); }

    std::int32_t claim()
    {
        if (dropped.empty())
            return nextClaim++;
        const auto first = std::min_element(dropped.begin(), dropped.end());
        const std::int32_t row = *first;
        dropped.erase(first);
        return row;
    }

    // Computes a claimed row into its slot, outside the lock. False when stopped.
    bool compute(std::int32_t row, RowOutcome &outcome, FastRowScratch &scratch)
    {
        // On whichever thread computes the row: a worker or the consumer.
        const x87::ArithmeticModeScope modes;
        return renderRowFast(plan, ys[static_cast<std::size_t>(row)], levelsOf(row), outcome, &stop, stopRequest,
                             &scratch);
    }

    // After compute, under the lock: makes the row visible to the consumer,
    // or gives it back when it was stopped and the run goes on.
    void finish(std::int32_t row, bool finished, const RowOutcome &outcome)
    {
        if (finished) {
            outcomes[slotOf(row)] = outcome;
            slotRow[slotOf(row)] = row;
            rowDone.notify_all();
        } else {
            if (!abandoned)
                dropped.push_back(row);
            rowDone.notify_all();  // a consumer waiting for the row sees a stop request
        }
    }

    const FastRowPlan plan;
    const std::atomic<bool> *const stopRequest;  // from outside the run, or none
    const std::vector<double> ys;
    const std::int32_t window;
    const std::int32_t width;
    std::vector<std::uint8_t> levels;   // window slots of width levels
    std::vector<RowOutcome> outcomes;   // per slot
    std::vector<std::int32_t> slotRow;  // the row whose levels a slot holds, or -1
    std::vector<std::int32_t> dropped;  // claimed rows given back unfinished
    std::int32_t nextClaim = 0;         // rows below it are claimed
    std::int32_t held = 0;              // the consumer's row; rows below it are done with
    std::int32_t asked = -1;            // the row last handed out
    bool abandoned = false;
    std::atomic<bool> stop{false};      // set to abandon the run, or while the pool closes
    std::condition_variable rowDone;
};

struct RowPool::Shared {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::vector<std::shared_ptr<RowRun::State>> runs;  // oldest first; the newest has priority
    bool closing = false;
    std::size_t workersKept = SIZE_MAX;  // workers from this index on leave
};

namespace {

void workerLoop(const std::shared_ptr<RowPool::Shared> &shared, std::size_t index)
{
    FastRowScratch scratch;
    std::unique_lock lock(shared->mutex);
    while (!shared->closing && index < shared->workersKept) {
        std::shared_ptr<RowRun::State> run;
        for (auto it = shared->runs.rbegin(); it != shared->runs.rend(); ++it) {
            if ((*it)->claimable()) {
                run = *it;
                break;
            }
        }
        if (!run) {
            shared->workAvailable.wait(lock);
            continue;
        }
        const std::int32_t row = run->claim();
        lock.unlock();
        RowOutcome outcome;
        bool finished = false;
        bool outOfMemory = false;
        try {
            finished = run->compute(row, outcome, scratch);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;  // the row's buffers: the row goes back
        }
        lock.lock();
        run->finish(row, finished, outcome);
        // An abandoned run's buffers go with its last owner, maybe this one.
        lock.unlock();
        run.reset();
        lock.lock();
        // Short of memory, this worker leaves its work to the others and to
        // the consumers, who report the lack if it lasts.
        if (outOfMemory)
            break;
    }
}

} // namespace

int rowThreadsFromEnvironment()
{
    if (const char *text = std::getenv("MORAVEL_THREADS")) {
        char *end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1 && n <= 1024)
            return static_cast<int>(n);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

RowPool::RowPool(int threads)
    : RowPool(threads, [](std::function<void()> work) { return std::thread(std::move(work)); })
{
}

RowPool::RowPool(int threads, const ThreadStarter &start) : m_threads(1), m_shared(std::make_shared<Shared>())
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
        // Workers mid-row drop their rows within a few thousand steps.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
        for (const std::shared_ptr<RowRun::State> &run : m_shared->runs)
            run->stop.store(true, std::memory_order_relaxed);
    }
    m_shared->workAvailable.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    // The runs still alive go on with their consumers alone.
    const std::lock_guard lock(m_shared->mutex);
    for (const std::shared_ptr<RowRun::State> &run : m_shared->runs) {
        run->stop.store(false, std::memory_order_relaxed);
        run->rowDone.notify_all();
    }
}

RowRun::RowRun(RowPool &pool, const RowParams &params, std::vector<double> ys,
               const std::atomic<bool> *stopRequest)
    : m_pool(pool.m_shared)
{
    assert(isKnownKind(params.kind));
    const std::int32_t window = windowFor(pool.threads(), params.width, ys.size());
    const x87::ArithmeticModeScope modes;  // the plan forms the grey levels
    m_state = std::make_shared<State>(params, std::move(ys), window, stopRequest);
    if (pool.threads() > 1) {
        {
            const std::lock_guard lock(m_pool->mutex);
            m_pool->runs.push_back(m_state);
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
    std::unique_lock lock(m_pool->mutex);
    // Handing out any other row could give one slot to two rows at once.
    if (i < 0 || i >= s.rows() || (i != s.asked && i != s.asked + 1))
        throw std::logic_error("RowRun::waitRow: rows are asked for in turn");
    s.asked = i;
    if (i > s.held) {
        // The previous row's slot is free for the row a window ahead.
        s.held = i;
        if (s.claimable())
            m_pool->workAvailable.notify_one();
    }
    const std::size_t slot = s.slotOf(i);
    while (s.slotRow[slot] != i) {
        if (s.requested())
            return {nullptr, {}, true};
        if (s.claimable()) {
            // Help instead of idling: the next unclaimed row of this run.
            const std::int32_t row = s.claim();
            lock.unlock();
            RowOutcome outcome;
            const bool finished = s.compute(row, outcome, m_scratch);
            lock.lock();
            s.finish(row, finished, outcome);
        } else if (s.stopRequest) {
            // A signal handler cannot wake us: look at the request now and then.
            s.rowDone.wait_for(lock, std::chrono::milliseconds(10));
        } else {
            s.rowDone.wait(lock);
        }
    }
    return {s.levelsOf(i), s.outcomes[slot]};
}

void RowRun::abandon()
{
    if (!m_state)
        return;
    {
        const std::lock_guard lock(m_pool->mutex);
        m_state->abandoned = true;
        m_state->stop.store(true, std::memory_order_relaxed);
        auto &runs = m_pool->runs;
        runs.erase(std::remove(runs.begin(), runs.end(), m_state), runs.end());
    }
    m_state.reset();
}

} // namespace moravel
