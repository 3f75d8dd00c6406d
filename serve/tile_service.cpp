/*
 * Turns tile requests into jobs that render threads take from a shared stack, and hands each
 * result to everyone who asked for it. request() joins a job in flight, answers from the cache or
 * queues a new job; work() draws it and finish() caches and answers. One mutex guards the queue,
 * the index of jobs in flight, the list of jobs being drawn and the requesters of each job.
 * Callbacks are called only after that mutex is released. A job's stop flag is atomic because the
 * renderer reads it without the lock.
 */
#include "serve/tile_service.h"

#include "serve/tile_picture.h"
#include "core/fp_fault.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

namespace moravel::serve {

// One tile in flight with everyone waiting for it. key and tile are set before the job is shared
// and then stay as they are, so the render thread reads them without the lock; requesters, queued
// and place need m_mutex.
struct TileJob {
    struct Requester {
        std::uint64_t id;
        TileService::Answer answer;
    };

    std::string key;
    TileAddress tile;
    std::vector<Requester> requesters;
    bool queued = true;  // false once a thread draws it
    // List iterators survive splices, so this stays right when the job moves to the top.
    std::list<std::shared_ptr<TileJob>>::iterator place;  // in the queue, while queued
    std::atomic<bool> stop{false};
};

namespace {

TileResultPtr busy(const char *message)
{
    auto result = std::make_shared<TileResult>();
    result->kind = TileResult::Kind::Busy;
    result->message = message;
    return result;
}

TileResultPtr failed(std::string message)
{
    auto result = std::make_shared<TileResult>();
    result->kind = TileResult::Kind::Failed;
    result->message = std::move(message);
    return result;
}

// Call it without m_mutex: the mutex is not recursive, and a callback that came back into the
// service would deadlock. All requesters share the one result object.
void answerAll(std::vector<TileJob::Requester> &requesters, const TileResultPtr &result)
{
    for (TileJob::Requester &requester : requesters)
        requester.answer(result);
}

} // namespace

// A null result means stopped, which finish() turns into Busy. A fault is an ordinary result with
// a message, and is cached like a picture.
TileResultPtr renderTile(const TileAddress &tile, RowPool &pool, const std::atomic<bool> *stop)
{
    TilePicture picture = renderTilePicture(tilePicture(tile), tile.paint, pool, stop);
    auto result = std::make_shared<TileResult>();
    switch (picture.end) {
    case TilePicture::End::Stopped:
        return nullptr;
    case TilePicture::End::Fault:
        result->kind = TileResult::Kind::Fault;
        result->message = fpFaultMessage(picture.fault);
        break;
    case TilePicture::End::Written:
        result->png = std::move(picture.png);
        break;
    }
    return result;
}

// A queue limit of 0 counts as 1, so a new tile cannot push itself out: the limit is first
// exceeded at two tiles, and the back is then the older one.
TileService::TileService(const TileServiceOptions &options, Metrics &metrics, TileRenderer renderer)
    : m_metrics(metrics), m_renderer(renderer ? std::move(renderer) : TileRenderer(renderTile)),
      m_cache(options.cacheBytes), m_queueLimit(std::max<std::size_t>(options.queueLimit, 1))
{
    // Started in the body, once the other members exist, because work() uses them at once.
    for (int i = 0; i < std::max(options.threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

TileService::~TileService()
{
    stop();
    join();
}

// Without stop() first this would wait forever, since work() returns only when m_stopping is set.
// Threads already joined are skipped, so the destructor may follow an explicit call.
void TileService::join()
{
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

TileService::Ticket TileService::request(const TileAddress &tile, const std::string &key, Answer answer)
{
    std::vector<TileJob::Requester> pushedOut;
    Ticket ticket;
    {
        std::unique_lock lock(m_mutex);
        if (const auto found = m_inFlight.find(key); found != m_inFlight.end()) {
            const std::shared_ptr<TileJob> &job = found->second;
            // Asked for again: wanted now, so to the top.
            if (job->queued)
                m_queue.splice(m_queue.begin(), m_queue, job->place);
            ticket.m_job = job;
            ticket.m_requester = m_nextRequester++;
            job->requesters.push_back({ticket.m_requester, std::move(answer)});
            m_metrics.cacheMiss();
            return ticket;
        }
        // Looked for under the lock: a tile leaves m_inFlight only once it is in the cache.
        if (TileResultPtr cached = m_cache.find(key)) {
            // The ticket is still empty here, so withdrawing it later does nothing.
            lock.unlock();
            m_metrics.cacheHit();
            answer(cached);
            return ticket;
        }
        m_metrics.cacheMiss();
        // Tested after the cache, so finished tiles are still served once the service has stopped.
        if (m_stopping) {
            lock.unlock();
            answer(busy(kStoppingMessage));
            return ticket;
        }
        auto job = std::make_shared<TileJob>();
        job->key = key;
        job->tile = tile;
        ticket.m_job = job;
        ticket.m_requester = m_nextRequester++;
        job->requesters.push_back({ticket.m_requester, std::move(answer)});
        m_queue.push_front(job);
        job->place = m_queue.begin();
        m_inFlight.emplace(key, job);
        if (m_queue.size() > m_queueLimit) {
            // A copy, not a reference: forget() erases the list node and the index entry that hold
            // the job.
            const std::shared_ptr<TileJob> oldest = m_queue.back();
            pushedOut = std::move(oldest->requesters);
            forget(oldest);
        }
    }
    m_work.notify_one();
    for (std::size_t i = 0; i < pushedOut.size(); ++i)
        m_metrics.requestShed();
    answerAll(pushedOut, busy(kQueueFullMessage));
    return ticket;
}

// The caller holds m_mutex and its own pointer to the job. Calling it again for the same job does
// no harm.
void TileService::forget(const std::shared_ptr<TileJob> &job)
{
    if (job->queued) {
        m_queue.erase(job->place);
        job->queued = false;
    }
    // The key may already belong to a newer job, when this one was abandoned while being drawn and
    // the tile was asked for again; that entry must stay.
    if (const auto found = m_inFlight.find(job->key); found != m_inFlight.end() && found->second == job)
        m_inFlight.erase(found);
}

void TileService::withdraw(Ticket &ticket)
{
    if (!ticket)
        return;
    const std::lock_guard lock(m_mutex);
    withdrawLocked(ticket);
}

void TileService::withdrawLocked(Ticket &ticket)
{
    const std::shared_ptr<TileJob> job = std::move(ticket.m_job);
    // The callback is destroyed here under m_mutex, so nothing it owns may call the service from
    // its destructor.
    std::erase_if(job->requesters, [&](const TileJob::Requester &r) { return r.id == ticket.m_requester; });
    ticket = Ticket();
    // A job no longer in flight has been answered, pushed out or dropped already, and must not be
    // counted as dropped again.
    const auto found = m_inFlight.find(job->key);
    if (!job->requesters.empty() || found == m_inFlight.end() || found->second != job)
        return;
    // Drawn by nobody's wish: out of the queue, or stopped where it is.
    if (!job->queued)
        job->stop.store(true, std::memory_order_relaxed);
    forget(job);
    m_metrics.renderDropped();
}

// False also when the job has left the queue because it was pushed out or the service stopped; its
// answer then comes by the callback. On true the callback is gone uncalled, so the caller has to
// answer. Other requesters keep the job queued.
bool TileService::giveUpIfQueued(Ticket &ticket)
{
    if (!ticket)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        if (!ticket.m_job->queued)
            return false;
        withdrawLocked(ticket);
    }
    m_metrics.requestShed();
    return true;
}

void TileService::stop()
{
    std::vector<TileJob::Requester> waiting;
    {
        const std::lock_guard lock(m_mutex);
        // A second call, such as the destructor's after an explicit stop(), has nothing left to
        // do.
        if (m_stopping)
            return;
        m_stopping = true;
        while (!m_queue.empty()) {
            const std::shared_ptr<TileJob> job = m_queue.front();
            for (TileJob::Requester &requester : job->requesters)
                waiting.push_back(std::move(requester));
            job->requesters.clear();
            forget(job);
        }
        // m_drawing also holds jobs that withdrawLocked() took out of m_inFlight, so every drawing
        // thread is told to stop.
        for (const std::shared_ptr<TileJob> &job : m_drawing)
            job->stop.store(true, std::memory_order_relaxed);
    }
    m_work.notify_all();
    answerAll(waiting, busy(kStoppingMessage));
}

std::size_t TileService::queueLength() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void TileService::work()
{
    // One pool for each thread, reused for all the tiles it draws.
    RowPool pool(1);
    for (;;) {
        std::shared_ptr<TileJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Leaves no tile unanswered: stop() empties the queue under the same lock that sets
            // m_stopping.
            if (m_stopping)
                return;
            job = m_queue.front();
            m_queue.pop_front();
            job->queued = false;
            m_drawing.push_back(job);
        }
        TileResultPtr result;
        const auto start = std::chrono::steady_clock::now();
        // An exception leaving the thread function would end the process, so these become Failed
        // results, which are answered but not cached.
        try {
            result = m_renderer(job->tile, pool, &job->stop);
            if (result)
                m_metrics.tileRendered(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        } catch (const std::bad_alloc &) {
            result = failed("Out of system resources");
        } catch (const std::exception &error) {
            result = failed(error.what());
        }
        finish(job, std::move(result));
    }
}

void TileService::finish(const std::shared_ptr<TileJob> &job, TileResultPtr result)
{
    if (!result)
        result = busy(kStoppingMessage);  // stopped: nobody waits, or the server stops
    else if (result->lasting() && !job->stop.load(std::memory_order_relaxed))
        m_cache.insert(job->key, result);
    std::vector<TileJob::Requester> requesters;
    {
        const std::lock_guard lock(m_mutex);
        // Taken only now, so requesters who joined during the drawing are answered too.
        requesters = std::move(job->requesters);
        job->requesters.clear();
        forget(job);
        std::erase(m_drawing, job);
    }
    answerAll(requesters, result);
}

} // namespace moravel::serve
