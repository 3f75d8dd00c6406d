#pragma once

// Tiles on demand: the memory cache, and a queue served by every render
// thread, each tile drawn whole by one thread (a row pool of one), so that
// many tiles keep all the threads busy rather than one tile being split.
//
//   - The cache first: a tile in it is answered without touching the queue's
//     lock, so that cached tiles go as fast as the connections' threads can
//     send them.
//   - Single flight: requests for a tile that is queued or being drawn join
//     it, and it is drawn once; a drawn tile goes into the cache before the
//     requests are answered, so a request that comes later finds it there.
//   - The queue's order and room (tile_queue.h): newest first, the oldest
//     first once it has waited the bound; a new tile that finds no room is
//     answered Busy at once, with the seconds to wait from the measured rate.
//   - Nobody waiting, nothing drawn: a requester that goes (its connection
//     closed) withdraws; a queued tile left without requesters leaves the
//     queue, a tile being drawn is stopped within a few thousand steps.
//   - A requester whose tile is still queued after the longest wait gives up
//     with Busy (giveUpIfQueued), while a tile already being drawn is waited for.
//
// Answers come through the requester's callback, on a render thread (or on
// the caller's for a tile in the cache or a Busy at once): it must only
// hand the result on, e.g. post it to the connection's executor.

#include "serve/metrics.h"
#include "serve/orbit_cache.h"
#include "serve/tile_address.h"
#include "serve/tile_cache.h"
#include "serve/tile_queue.h"
#include "serve/tile_result.h"
#include "rows/row_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace moravel::serve {

struct TileServiceOptions {
    int threads = 1;                  // render threads
    std::size_t cacheBytes = 256u << 20;
    std::size_t queueLimit = 1024;    // tiles waiting at most
    // The queue's bounds (tile_queue.h): the longest wait the room is
    // measured against, and the age after which the oldest goes first.
    std::chrono::milliseconds waitLimit{10000};
    std::chrono::milliseconds oldestFirstAfter{500};
    std::size_t orbitCacheBytes = 256u << 20;  // deep tiles' reference orbits and tables
    std::function<Clock::time_point()> clock;  // none: the steady clock; tests pass their own
};

// Draws a tile on the render thread's pool of one: the tile's file, a
// fault, or null when the stop flag stopped it. The service's default is
// renderTile with its orbit cache.
using TileRenderer = std::function<TileResultPtr(const TileAddress &tile, RowPool &pool, const std::atomic<bool> *stop)>;
// A deep tile takes its reference from the orbits (none: builds its own).
TileResultPtr renderTile(const TileAddress &tile, RowPool &pool, const std::atomic<bool> *stop,
                         deep::DeepReferenceSource *orbits = nullptr);

class TileService {
public:
    using Answer = std::function<void(TileResultPtr result)>;

    TileService(const TileServiceOptions &options, Metrics &metrics, TileRenderer renderer = {});
    // Stops (stop()) and joins the render threads (join()).
    ~TileService();
    TileService(const TileService &) = delete;
    TileService &operator=(const TileService &) = delete;

    // One requester's place in a tile's queue, to withdraw it.
    class Ticket {
    public:
        Ticket() = default;
        explicit operator bool() const { return m_job != nullptr; }

    private:
        friend class TileService;
        std::shared_ptr<struct TileJob> m_job;
        std::uint64_t m_requester = 0;
    };

    // Asks for the tile under key (canonicalTileText). A tile in the cache
    // is answered before this returns, as is a Busy when the queue has no
    // room or the service has stopped; otherwise the answer follows and the
    // ticket withdraws it.
    Ticket request(const TileAddress &tile, const std::string &key, Answer answer);

    // The requester has gone: it gets no answer (unless one is on its way
    // already), and a tile nobody waits for any more is not drawn.
    void withdraw(Ticket &ticket);

    // When the tile is still queued, withdraws the requester and returns
    // true: it waited too long. A tile being drawn is not given up.
    bool giveUpIfQueued(Ticket &ticket);

    // Answers every queued tile with Busy, stops those being drawn (their
    // requesters get Busy too) and refuses new requests not in the cache.
    void stop();
    // After stop(): waits for the render threads to end; no answer comes after it.
    void join();

    std::size_t queueLength() const;
    QueueGauges queueGauges() const;
    // The seconds a Busy answer asks the client to wait (tile_queue.h).
    int retryAfterSeconds() const;
    TileCache &cache() { return m_cache; }
    const OrbitCache &orbits() const { return m_orbits; }

private:
    void work();
    void withdrawLocked(Ticket &ticket);
    void finish(const std::shared_ptr<TileJob> &job, TileResultPtr result, Clock::duration took);
    // Takes the job out of the queue and the index of tiles in flight.
    void forget(const std::shared_ptr<TileJob> &job);

    Metrics &m_metrics;
    OrbitCache m_orbits;
    TileRenderer m_renderer;
    TileCache m_cache;
    std::function<Clock::time_point()> m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    TileQueue m_queue;
    std::unordered_map<std::string, std::shared_ptr<TileJob>> m_inFlight;
    std::vector<std::shared_ptr<TileJob>> m_drawing;
    std::uint64_t m_nextRequester = 1;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The Busy answers' words.
inline constexpr const char *kQueueFullMessage = "too many tiles are waiting; try again in a moment";
inline constexpr const char *kWaitedTooLongMessage = "the tile waited too long for a thread; try again in a moment";
inline constexpr const char *kStoppingMessage = "the server is stopping";

} // namespace moravel::serve
