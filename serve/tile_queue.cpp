/*
 * Holds waiting work in two lists, one by latest request and one by arrival, and estimates from
 * recent drawing times whether more can be taken. Each work stores its place in both lists, so it
 * leaves them without a search. No method here takes a lock, so callers must not overlap.
 */
#include "serve/tile_queue.h"

#include <algorithm>
#include <cmath>

namespace moravel::serve {

double TileQueue::rate() const
{
    const double seconds = std::chrono::duration<double>(m_sampleSum).count();
    if (m_sampleCount == 0 || !(seconds > 0))
        return 0;
    // Four threads and 10 samples adding up to 2 seconds give 4 * 10 / 2 = 20 a second.
    return double(std::max(m_options.threads, 1)) * double(m_sampleCount) / seconds;
}

bool TileQueue::hasRoom(std::size_t idleThreads) const
{
    if (m_newest.size() >= m_options.hardLimit)
        return false;
    const std::size_t waiting = m_newest.size() + 1;  // with the new work
    if (waiting <= idleThreads)
        return true;  // a thread takes it at once
    const double perSecond = rate();
    if (perSecond <= 0)
        return true;  // nothing measured yet: only the hard limit holds
    const double budget = std::chrono::duration<double>(m_options.waitLimit).count();
    // At 20 a second and a wait limit of half a second, 10 may wait beyond the idle threads.
    return double(waiting - idleThreads) <= perSecond * budget;
}

void TileQueue::push(const std::shared_ptr<QueuedWork> &work, Clock::time_point now)
{
    work->queuedAt = now;
    work->queued = true;
    m_newest.push_front(work);
    work->newestPlace = m_newest.begin();
    m_oldest.push_back(work);
    work->oldestPlace = std::prev(m_oldest.end());
}

void TileQueue::touch(const std::shared_ptr<QueuedWork> &work)
{
    // Its place by arrival and queuedAt stay, so touching does not delay the moment it is overdue.
    if (work->queued)
        m_newest.splice(m_newest.begin(), m_newest, work->newestPlace);
}

void TileQueue::remove(const std::shared_ptr<QueuedWork> &work)
{
    if (!work->queued)
        return;
    work->queued = false;
    m_newest.erase(work->newestPlace);
    m_oldest.erase(work->oldestPlace);
}

std::shared_ptr<QueuedWork> TileQueue::pop(Clock::time_point now)
{
    if (m_newest.empty())
        return nullptr;
    const bool overdue = now - m_oldest.front()->queuedAt >= m_options.oldestFirstAfter;
    // A copy, since remove erases the list nodes that hold the pointer.
    std::shared_ptr<QueuedWork> work = overdue ? m_oldest.front() : m_newest.front();
    remove(work);
    return work;
}

void TileQueue::drawn(Clock::duration took)
{
    took = std::max(took, Clock::duration::zero());
    // Once the ring is full, the next slot holds the oldest sample, which leaves the sum before it
    // is overwritten.
    if (m_sampleCount == kSamples)
        m_sampleSum -= m_samples[m_nextSample];
    else
        ++m_sampleCount;
    m_samples[m_nextSample] = took;
    m_sampleSum += took;
    m_nextSample = (m_nextSample + 1) % kSamples;
}

Clock::duration TileQueue::oldestAge(Clock::time_point now) const
{
    return m_oldest.empty() ? Clock::duration::zero() : std::max(now - m_oldest.front()->queuedAt, Clock::duration::zero());
}

int TileQueue::retryAfterSeconds() const
{
    const double perSecond = rate();
    if (perSecond <= 0)
        return 1;
    // 45 waiting at 20 a second is 2.25, rounded up to 3; an empty queue gives 0, raised to 1.
    const double drain = std::ceil(double(m_newest.size()) / perSecond);
    return int(std::clamp(drain, 1.0, 3600.0));
}

} // namespace moravel::serve
