/*
 * Answers tile requests from the cache, or through one job per key that a render thread draws for
 * everybody who asked. request() looks in the cache, then in m_inFlight, then queues a new job;
 * work() pops it, draws it without the lock and passes it to finish(), which caches a lasting
 * result before the job leaves m_inFlight. m_mutex guards the queue, m_inFlight, m_drawing, the
 * requester lists and m_stopping, while a job's stop flag is atomic because the renderer reads it
 * unlocked. Callbacks are called only with the lock released.
 */
#include "serve/tile_service.h"

#include "serve/deep_tile.h"
#include "serve/tile_picture.h"
#include "core/fp_fault.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

namespace moravel::serve {

// Shared by the queue, m_inFlight, m_drawing and the tickets, so it lives until the last of them
// lets go. The queue sees only the QueuedWork part; the casts back in work() and stop() hold
// because request() pushes nothing but TileJobs.
struct TileJob : QueuedWork {
    struct Requester {
        // Drawn from m_nextRequester, so unique within the service; a ticket finds its own entry
        // by it even when others joined or left in between.
        std::uint64_t id;
        TileService::Answer answer;
    };

    std::string key;
    TileAddress tile;
    std::vector<Requester> requesters;
    // Set under the lock but read without it. Relaxed order is enough, since the flag publishes no
    // other data.
    std::atomic<bool> stop{false};
};

namespace {

TileResultPtr busy(const char *message, int retryAfterSeconds)
{
    auto result = std::make_shared<TileResult>();
    result->kind = TileResult::Kind::Busy;
    result->message = message;
    result->retryAfterSeconds = retryAfterSeconds;
    return result;
}

// A stopping server sends its clients elsewhere at once.
constexpr int kStoppingRetrySeconds = 1;

// A shift by 22 divides by 4 MiB: 256 MiB gives 64 shards, 10 MiB gives 2, and anything below 4
// MiB still gives 1.
std::size_t cacheShardsFor(std::size_t bytes)
{
    // Shards of at least 4 MiB, so that the largest tiles still fit one.
    return std::clamp<std::size_t>(bytes >> 22, 1, 64);
}

TileQueueOptions queueOptions(const TileServiceOptions &options)
{
    TileQueueOptions queue;
    // Raised to 1 just as in the constructor, so that the queue reckons with the number of threads
    // that really run.
    queue.threads = std::max(options.threads, 1);
    queue.hardLimit = std::max<std::size_t>(options.queueLimit, 1);
    queue.waitLimit = options.waitLimit;
    queue.oldestFirstAfter = options.oldestFirstAfter;
    return queue;
}

TileResultPtr failed(std::string message)
{
    auto result = std::make_shared<TileResult>();
    result->kind = TileResult::Kind::Failed;
    result->message = std::move(message);
    return result;
}

void answerAll(std::vector<TileJob::Requester> &requesters, const TileResultPtr &result)
{
    for (TileJob::Requester &requester : requesters)
        requester.answer(result);
}

} // namespace

TileResultPtr renderTile(const TileAddress &tile, RowPool &pool, const std::atomic<bool> *stop,
                         deep::DeepReferenceSource *orbits)
{
    TilePicture picture = tile.deep ? renderDeepTilePicture(deepTileDescription(tile), pool, stop, orbits)
                                    : renderTilePicture(tilePicture(tile), tile.paint, pool, stop);
    auto result = std::make_shared<TileResult>();
    switch (picture.end) {
    case TilePicture::End::Stopped:
        // Null tells finish() that nothing was drawn: the result is neither cached nor counted in
        // the queue's rate.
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

TileService::TileService(const TileServiceOptions &options, Metrics &metrics, TileRenderer renderer)
    : m_metrics(metrics), m_orbits(options.orbitCacheBytes, metrics),
      m_renderer(renderer ? std::move(renderer)
                          : TileRenderer([this](const TileAddress &tile, RowPool &pool, const std::atomic<bool> *stop) {
                                return renderTile(tile, pool, stop, &m_orbits);
                            })),
      m_cache(options.cacheBytes, cacheShardsFor(options.cacheBytes)),
      m_clock(options.clock ? options.clock : std::function<Clock::time_point()>(Clock::now)),
      m_queue(queueOptions(options))
{
    // Started in the body, once every member is built, since work() uses the mutex and the queue
    // at once. With no thread at all, queued tiles would never be drawn.
    for (int i = 0; i < std::max(options.threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

TileService::~TileService()
{
    // Has to come before join(): the threads leave their loop only when m_stopping is set, so
    // joining first would wait forever.
    stop();
    join();
}

void TileService::join()
{
    // The joinable() test lets the destructor come here again after an explicit join().
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

TileService::Ticket TileService::request(const TileAddress &tile, const std::string &key, Answer answer)
{
    Ticket ticket;
    if (TileResultPtr cached = m_cache.find(key)) {
        m_metrics.cacheHit();
        answer(cached);
        return ticket;
    }
    std::unique_lock lock(m_mutex);
    // Tried before m_stopping is looked at: a request that joins a tile still being drawn during a
    // stop is answered by finish() with the others.
    if (const auto found = m_inFlight.find(key); found != m_inFlight.end()) {
        const std::shared_ptr<TileJob> &job = found->second;
        m_queue.touch(job);  // asked for again: wanted now
        ticket.m_job = job;
        ticket.m_requester = m_nextRequester++;
        job->requesters.push_back({ticket.m_requester, std::move(answer)});
        m_metrics.cacheMiss();
        return ticket;
    }
    // Looked for again under the lock: a tile leaves m_inFlight only once it is in the cache.
    if (TileResultPtr cached = m_cache.find(key)) {
        // Unlocked before answering, here and below: std::mutex is not recursive, so a callback
        // that called the service again would lock it twice.
        lock.unlock();
        m_metrics.cacheHit();
        answer(cached);
        return ticket;
    }
    m_metrics.cacheMiss();
    if (m_stopping) {
        lock.unlock();
        answer(busy(kStoppingMessage, kStoppingRetrySeconds));
        return ticket;
    }
    // With 8 threads and 3 jobs in m_drawing, 5 threads are idle. A thread counts as idle until it
    // has popped its job, even when it has been notified already.
    if (!m_queue.hasRoom(m_threads.size() - m_drawing.size())) {
        const int retry = m_queue.retryAfterSeconds();
        lock.unlock();
        m_metrics.requestShed();
        answer(busy(kQueueFullMessage, retry));
        return ticket;
    }
    auto job = std::make_shared<TileJob>();
    job->key = key;
    job->tile = tile;
    ticket.m_job = job;
    ticket.m_requester = m_nextRequester++;
    job->requesters.push_back({ticket.m_requester, std::move(answer)});
    // Push and emplace need the same hold of the lock. Otherwise a thread could finish the job
    // before it was indexed, and its entry would stay in m_inFlight for good.
    m_queue.push(job, m_clock());
    m_inFlight.emplace(key, job);
    lock.unlock();
    m_work.notify_one();
    return ticket;
}

// The caller holds m_mutex. The job itself is compared, not just its key: after a tile being drawn
// is withdrawn, a new job may stand under that key, and the old one's finish() must leave it
// there.
void TileService::forget(const std::shared_ptr<TileJob> &job)
{
    m_queue.remove(job);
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
    // This copy keeps the job alive while the ticket and the containers drop theirs.
    const std::shared_ptr<TileJob> job = std::move(ticket.m_job);
    std::erase_if(job->requesters, [&](const TileJob::Requester &r) { return r.id == ticket.m_requester; });
    ticket = Ticket();
    const auto found = m_inFlight.find(job->key);
    // Goes on only when the last requester of a job still in flight has left. A job already
    // finished or emptied by stop() has no requesters either, but is no longer indexed, so it does
    // not count as dropped.
    if (!job->requesters.empty() || found == m_inFlight.end() || found->second != job)
        return;
    // Drawn by nobody's wish: out of the queue, or stopped where it is.
    if (!job->queued)
        job->stop.store(true, std::memory_order_relaxed);
    // Also for a tile being drawn, so that a later request for the key starts a new job instead of
    // joining one that is being stopped.
    forget(job);
    m_metrics.renderDropped();
}

bool TileService::giveUpIfQueued(Ticket &ticket)
{
    if (!ticket)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        // Checked and withdrawn in one hold of the lock, so no thread can take the job in between.
        // On false the ticket stays valid; on true the callback is discarded uncalled, and the
        // caller has to answer.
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
        if (m_stopping)
            return;
        m_stopping = true;
        // The callbacks are only collected here, to be called once the lock is released.
        while (!m_queue.empty()) {
            const auto job = std::static_pointer_cast<TileJob>(m_queue.pop(m_clock()));
            for (TileJob::Requester &requester : job->requesters)
                waiting.push_back(std::move(requester));
            job->requesters.clear();
            forget(job);
        }
        // These are not answered here: their requesters stay with the job until the renderer
        // returns and finish() answers them.
        for (const std::shared_ptr<TileJob> &job : m_drawing)
            job->stop.store(true, std::memory_order_relaxed);
    }
    m_work.notify_all();
    answerAll(waiting, busy(kStoppingMessage, kStoppingRetrySeconds));
}

std::size_t TileService::queueLength() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

QueueGauges TileService::queueGauges() const
{
    const std::lock_guard lock(m_mutex);
    return {m_queue.size(), std::chrono::duration<double>(m_queue.oldestAge(m_clock())).count(), m_queue.rate()};
}

int TileService::retryAfterSeconds() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.retryAfterSeconds();
}

void TileService::work()
{
    RowPool pool(1);
    for (;;) {
        std::shared_ptr<TileJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const Clock::time_point now = m_clock();
            job = std::static_pointer_cast<TileJob>(m_queue.pop(now));
            m_metrics.tileDequeued(std::chrono::duration<double>(now - job->queuedAt).count());
            // In the same hold of the lock as the pop, so that stop() finds each job either in the
            // queue or here and misses none.
            m_drawing.push_back(job);
        }
        TileResultPtr result;
        const Clock::time_point start = m_clock();
        // An exception leaving a thread's function would end the whole process, so it becomes a
        // Failed answer. That is not lasting, hence not cached, and the next request draws the
        // tile again.
        try {
            result = m_renderer(job->tile, pool, &job->stop);
        } catch (const std::bad_alloc &) {
            result = failed("Out of system resources");
        } catch (const std::exception &error) {
            result = failed(error.what());
        }
        const Clock::duration took = m_clock() - start;
        if (result && result->lasting())
            m_metrics.tileRendered(std::chrono::duration<double>(took).count());
        finish(job, std::move(result), took);
    }
}

void TileService::finish(const std::shared_ptr<TileJob> &job, TileResultPtr result, Clock::duration took)
{
    // Noted before a null result is replaced by Busy, which would look like a drawn one.
    const bool drawn = result != nullptr;
    if (!result)
        result = busy(kStoppingMessage, kStoppingRetrySeconds);  // stopped: nobody waits, or the server stops
    else if (result->lasting() && !job->stop.load(std::memory_order_relaxed))
        m_cache.insert(job->key, result);
    std::vector<TileJob::Requester> requesters;
    {
        const std::lock_guard lock(m_mutex);
        if (drawn)
            m_queue.drawn(took);
        // Requests can join until this lock is taken. Emptying the list and leaving m_inFlight in
        // one hold keeps a late one from joining a job that nobody will answer any more.
        requesters = std::move(job->requesters);
        job->requesters.clear();
        forget(job);
        std::erase(m_drawing, job);
    }
    answerAll(requesters, result);
}

} // namespace moravel::serve
