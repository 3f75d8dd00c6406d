#pragma once

// The order in which waiting work is drawn, and when there is no room for
// more. Not safe by itself: its owner (TileService) holds the lock. It knows
// nothing of what a piece of work is, only when it was asked for, so that
// other kinds of work than today's tiles can wait in the same queue.
//
//   - Newest first: a viewer asks for what is on the screen now, and the
//     tiles of a view it has left can wait. Asked for again, work moves to
//     the front.
//   - Oldest first once overdue: work that has waited `oldestFirstAfter`
//     goes before everything newer, the oldest first. So no request starves
//     behind a steady stream of new ones: while the threads keep up on
//     average, nothing waits much longer than that bound plus the drawing
//     ahead of it. The bound is one of age, not of who asks, because behind
//     a proxy the requests of many clients share connections and addresses.
//   - Room by the measured rate: new work is refused (the caller answers
//     503 at once) when the queue holds the hard limit, or when more work
//     would wait for a thread than the threads can draw within `waitLimit`
//     at the rate they have drawn the recent work. Work that an idle thread
//     takes at once waits for nothing, however slow the recent work was.
//     A refusal says when to try again: the time the queue now waiting
//     takes to drain at that rate.

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>

namespace moravel::serve {

using Clock = std::chrono::steady_clock;

// What the queue keeps of a piece of work: when it came, and its places.
struct QueuedWork {
    Clock::time_point queuedAt;
    bool queued = false;
    std::list<std::shared_ptr<QueuedWork>>::iterator newestPlace;
    std::list<std::shared_ptr<QueuedWork>>::iterator oldestPlace;
};

struct TileQueueOptions {
    int threads = 1;
    std::size_t hardLimit = 1024;
    Clock::duration waitLimit = std::chrono::seconds(10);
    Clock::duration oldestFirstAfter = std::chrono::milliseconds(500);
};

class TileQueue {
public:
    explicit TileQueue(const TileQueueOptions &options) : m_options(options) {}

    // Whether new work fits (see above), with that many threads idle.
    bool hasRoom(std::size_t idleThreads) const;
    // Queues work at `now`, at the front.
    void push(const std::shared_ptr<QueuedWork> &work, Clock::time_point now);
    // Asked for again: to the front; its age stays that of its first request.
    void touch(const std::shared_ptr<QueuedWork> &work);
    // Out of the queue, wherever it is (nothing when it is not queued).
    void remove(const std::shared_ptr<QueuedWork> &work);
    // The next work to draw at `now`, out of the queue; null when empty.
    std::shared_ptr<QueuedWork> pop(Clock::time_point now);

    // One piece of work drawn by one thread in `took`: the rate's measure.
    void drawn(Clock::duration took);

    bool empty() const { return m_newest.empty(); }
    std::size_t size() const { return m_newest.size(); }
    // How long the oldest waiting work has waited; zero for none.
    Clock::duration oldestAge(Clock::time_point now) const;
    // Work the threads draw a second, from the recent work; 0 before any.
    double rate() const;
    // Whole seconds until a refused request may find room: the queue's
    // drain time at the rate, 1 to 3600.
    int retryAfterSeconds() const;

private:
    TileQueueOptions m_options;
    std::list<std::shared_ptr<QueuedWork>> m_newest;  // the most recently asked for first
    std::list<std::shared_ptr<QueuedWork>> m_oldest;  // the first queued first

    // The last kSamples drawing times, in a ring.
    static constexpr std::size_t kSamples = 64;
    Clock::duration m_samples[kSamples]{};
    std::size_t m_sampleCount = 0;
    std::size_t m_nextSample = 0;
    Clock::duration m_sampleSum{};
};

} // namespace moravel::serve
