#include "engine/rows/row_pool.h"

#include "engine/core/x87_control.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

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
    State(const RowParams &params, std::vector<double> rowYs, bool plainRows, std::int32_t slots)
        : plan(params), plain(plainRows), ys(std::move(rowYs)), window(slots),
          width(std::max(params.width, 0)),
          levels(static_cast<std::size_t>(slots) * static_cast<std::size_t>(std::max(width, 1))),
          outcomes(static_cast<std::size_t>(slots)), slotRow(static_cast<std::size_t>(slots), -1)
    {
    }

    std::int32_t rows() const { return static_cast<std::int32_t>(ys.size()); }
    std::size_t slotOf(std::int32_t row) const { return static_cast<std::size_t>(row % window); }
    std::uint8_t *levelsOf(std::int32_t row) { return levels.data() + slotOf(row) * static_cast<std::size_t>(width); }

    // A row can be claimed while it is inside the window after the row the
    // consumer holds: its slot is free then.
    bool claimable() const
    {
        return !stop.load(std::memory_order_relaxed) && nextClaim < rows() && nextClaim < held + window;
    }

    // Computes a claimed row into its slot, outside the lock. False when stopped.
    bool compute(std::int32_t row, RowOutcome &outcome)
    {
        // On whichever thread computes the row: a worker or the consumer.
        const x87::ArithmeticModeScope modes;
        std::uint8_t *out = levelsOf(row);
        const double y = ys[static_cast<std::size_t>(row)];
        if (plain) {
            outcome = renderRow(plan.params(), y, out);
            return true;
        }
        return renderRowFast(plan, y, out, outcome, &stop);
    }

    // Makes a computed row visible to the consumer, under the lock.
    void publish(std::int32_t row, const RowOutcome &outcome)
    {
        outcomes[slotOf(row)] = outcome;
        slotRow[slotOf(row)] = row;
        rowDone.notify_all();
    }

    const FastRowPlan plan;
    const bool plain;
    const std::vector<double> ys;
    const std::int32_t window;
    const std::int32_t width;
    std::vector<std::uint8_t> levels;   // window slots of width levels
    std::vector<RowOutcome> outcomes;   // per slot
    std::vector<std::int32_t> slotRow;  // the row whose levels a slot holds, or -1
    std::int32_t nextClaim = 0;         // rows below it are claimed
    std::int32_t held = 0;              // the consumer's row; rows below it are done with
    std::atomic<bool> stop{false};
    std::condition_variable rowDone;
};

struct RowPool::Shared {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::vector<std::shared_ptr<RowRun::State>> runs;  // oldest first; the newest has priority
    bool closing = false;
};

namespace {

void workerLoop(const std::shared_ptr<RowPool::Shared> &shared)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->closing) {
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
        const std::int32_t row = run->nextClaim++;
        lock.unlock();
        RowOutcome outcome;
        const bool finished = run->compute(row, outcome);
        lock.lock();
        if (finished)
            run->publish(row, outcome);
        // An abandoned run's buffers go with its last owner, maybe this one.
        lock.unlock();
        run.reset();
        lock.lock();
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

RowPool::RowPool(int threads) : threads_(std::max(threads, 1)), shared_(std::make_shared<Shared>())
{
    for (int k = 1; k < threads_; ++k)
        workers_.emplace_back([shared = shared_] { workerLoop(shared); });
}

RowPool::~RowPool()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->workAvailable.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

RowRun::RowRun(RowPool &pool, const RowParams &params, std::vector<double> ys) : pool_(pool.shared_)
{
    assert(isKnownKind(params.kind));
    const std::int32_t window = windowFor(pool.threads(), params.width, ys.size());
    const x87::ArithmeticModeScope modes;  // the plan forms the grey levels
    state_ = std::make_shared<State>(params, std::move(ys), pool.threads() <= 1, window);
    if (pool.threads() > 1) {
        {
            const std::lock_guard lock(pool_->mutex);
            pool_->runs.push_back(state_);
        }
        pool_->workAvailable.notify_all();
    }
}

RowRun::~RowRun() { abandon(); }

std::int32_t RowRun::rows() const { return state_ ? state_->rows() : 0; }

RowRun::Row RowRun::waitRow(std::int32_t i)
{
    State &s = *state_;
    std::unique_lock lock(pool_->mutex);
    assert(i == s.held || i == s.held + 1);
    assert(i < s.rows());
    if (i != s.held) {
        // The previous row's slot is free for the row a window ahead.
        s.held = i;
        if (s.claimable())
            pool_->workAvailable.notify_one();
    }
    const std::size_t slot = s.slotOf(i);
    while (s.slotRow[slot] != i) {
        if (s.claimable()) {
            // Help instead of idling: the next unclaimed row of this run.
            const std::int32_t row = s.nextClaim++;
            lock.unlock();
            RowOutcome outcome;
            const bool finished = s.compute(row, outcome);
            lock.lock();
            if (finished)
                s.publish(row, outcome);
        } else {
            s.rowDone.wait(lock);
        }
    }
    return {s.levelsOf(i), s.outcomes[slot]};
}

void RowRun::abandon()
{
    if (!state_)
        return;
    state_->stop.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard lock(pool_->mutex);
        auto &runs = pool_->runs;
        runs.erase(std::remove(runs.begin(), runs.end(), state_), runs.end());
    }
    state_.reset();
}

} // namespace moravel
