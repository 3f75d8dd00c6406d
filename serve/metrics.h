#pragma once

// What /metrics tells, in the Prometheus text format: counters and gauges
// updated from any thread without a lock, and histograms of how long tiles
// take to render and how long they waited in the queue for a thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace moravel::serve {

// What the queue looks like now.
struct QueueGauges {
    std::size_t length = 0;
    double oldestSeconds = 0;   // how long the oldest waiting tile has waited
    double tilesPerSecond = 0;  // what the threads draw, from the recent tiles
};

class Metrics {
public:
    // The upper bounds of the render time histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kRenderBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                           0.1,   0.25,   0.5,   1,    2.5,   10};

    // The upper bounds of the queue wait histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kWaitBuckets{0.001, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                         0.25,  0.5,   1,    2.5,   5,    10};

    // The upper bounds of the orbit time histogram's buckets, in seconds.
    static constexpr std::array<double, 10> kOrbitBuckets{0.001, 0.01, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10, 60};

    void tileRendered(double seconds);
    // A deep tile's reference orbits computed for it, and how long they took.
    void orbitComputed(double seconds);
    // A deep tile whose orbits were there already (or being computed for another).
    void orbitCacheHit() { m_orbitHits.fetch_add(1, std::memory_order_relaxed); }
    // A table of bilinear steps built around orbits.
    void orbitTableBuilt() { m_orbitTables.fetch_add(1, std::memory_order_relaxed); }
    void tileDequeued(double secondsWaited);
    void cacheHit() { m_cacheHits.fetch_add(1, std::memory_order_relaxed); }
    void cacheMiss() { m_cacheMisses.fetch_add(1, std::memory_order_relaxed); }
    void renderDropped() { m_renderDropped.fetch_add(1, std::memory_order_relaxed); }
    void requestShed() { m_shed.fetch_add(1, std::memory_order_relaxed); }
    void connectionOpened();
    void connectionClosed() { m_connections.fetch_sub(1, std::memory_order_relaxed); }
    void connectionRefused() { m_connectionsRefused.fetch_add(1, std::memory_order_relaxed); }
    void requestAnswered(int status);

    std::int64_t connections() const { return m_connections.load(std::memory_order_relaxed); }
    std::uint64_t tilesRendered() const { return m_rendered.load(std::memory_order_relaxed); }
    std::uint64_t orbitsComputed() const { return m_orbits.load(std::memory_order_relaxed); }
    std::uint64_t orbitCacheHits() const { return m_orbitHits.load(std::memory_order_relaxed); }

    // The text of /metrics; the gauges that live elsewhere are given.
    std::string text(const QueueGauges &queue, std::size_t cacheBytes, std::size_t cacheTiles,
                     std::size_t orbitBytes = 0, std::size_t orbitEntries = 0) const;

private:
    std::atomic<std::uint64_t> m_rendered{0};
    std::array<std::atomic<std::uint64_t>, kRenderBuckets.size()> m_buckets{};
    std::atomic<std::uint64_t> m_renderMicroseconds{0};
    std::atomic<std::uint64_t> m_dequeued{0};
    std::array<std::atomic<std::uint64_t>, kWaitBuckets.size()> m_waitBuckets{};
    std::atomic<std::uint64_t> m_waitMicroseconds{0};
    std::atomic<std::uint64_t> m_orbits{0};
    std::array<std::atomic<std::uint64_t>, kOrbitBuckets.size()> m_orbitBuckets{};
    std::atomic<std::uint64_t> m_orbitMicroseconds{0};
    std::atomic<std::uint64_t> m_orbitHits{0};
    std::atomic<std::uint64_t> m_orbitTables{0};
    std::atomic<std::uint64_t> m_cacheHits{0};
    std::atomic<std::uint64_t> m_cacheMisses{0};
    std::atomic<std::uint64_t> m_renderDropped{0};
    std::atomic<std::uint64_t> m_shed{0};
    std::atomic<std::int64_t> m_connections{0};
    std::atomic<std::uint64_t> m_connectionsTotal{0};
    std::atomic<std::uint64_t> m_connectionsRefused{0};
    // 2xx, 3xx, 4xx, 5xx answers.
    std::array<std::atomic<std::uint64_t>, 4> m_answers{};
};

} // namespace moravel::serve
