/*
 * Counts the server's events in atomics and writes them out as Prometheus text. The recording
 * methods add to the counters with relaxed order and take no lock, so text() reads values that may
 * be moments apart, not one snapshot. Durations are summed as whole microseconds, which keeps the
 * sums integers, and become seconds again on output. A recorder raises at most one bucket of its
 * histogram; histogram() adds the buckets up when the text is made.
 */
#include "serve/metrics.h"

#include <algorithm>
#include <cstdio>

namespace moravel::serve {

namespace {

// Appends one family with a single sample and no labels. 17 significant digits bring a double back
// exactly, and whole numbers still print plainly: 3 gives "3". The longest such text is about 24
// characters, well within the buffer.
void add(std::string &text, const char *name, const char *type, const char *help, double value)
{
    char line[64];
    std::snprintf(line, sizeof line, "%.17g", value);
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " "
            + line + "\n";
}

// Each bucket holds just its own range, while the format wants every bucket to include the ones
// below it. Buckets of 2, 0 and 3 are written as 2, 2 and 5; with a total of 6, the +Inf bucket
// and _count say 6, the sixth value lying above the last bound. N ties the bounds to the buckets,
// so a mismatch in length does not compile.
template <std::size_t N>
void histogram(std::string &text, const char *name, const char *help, const std::array<double, N> &bounds,
               const std::array<std::atomic<std::uint64_t>, N> &buckets, const std::atomic<std::uint64_t> &total,
               const std::atomic<std::uint64_t> &microseconds)
{
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " histogram\n";
    std::uint64_t cumulative = 0;
    char bound[32];
    for (std::size_t i = 0; i < N; ++i) {
        cumulative += buckets[i].load(std::memory_order_relaxed);
        // %g keeps the label short: 0.1 stays "0.1", where the 17 digits used by add() would give
        // 0.10000000000000001. Labels identify a series, so changing this format would start new
        // ones.
        std::snprintf(bound, sizeof bound, "%g", bounds[i]);
        text += std::string(name) + "_bucket{le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    // Counted one after the other, so the total may lag behind a bucket for a moment.
    const std::uint64_t count = std::max(cumulative, total.load(std::memory_order_relaxed));
    char sum[48];
    // Microseconds back to seconds, with six decimals so that none is lost: 1500000 gives
    // 1.500000.
    std::snprintf(sum, sizeof sum, "%.6f", double(microseconds.load(std::memory_order_relaxed)) / 1e6);
    text += std::string(name) + "_bucket{le=\"+Inf\"} " + std::to_string(count) + "\n" + name + "_sum " + sum
            + "\n" + name + "_count " + std::to_string(count) + "\n";
}

} // namespace

// The bounds are inclusive and the first that fits wins: 0.03 s is above 0.025 and goes to the
// bucket of 0.05. A tile slower than 10 s enters no bucket and shows only in the total, hence
// under +Inf.
void Metrics::tileRendered(double seconds)
{
    m_rendered.fetch_add(1, std::memory_order_relaxed);
    m_renderMicroseconds.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
    for (std::size_t i = 0; i < kRenderBuckets.size(); ++i)
        if (seconds <= kRenderBuckets[i]) {
            m_buckets[i].fetch_add(1, std::memory_order_relaxed);
            break;
        }
}

void Metrics::orbitComputed(double seconds)
{
    m_orbits.fetch_add(1, std::memory_order_relaxed);
    // Converting a negative double to an unsigned integer is undefined, so the time is held at
    // zero or above first.
    m_orbitMicroseconds.fetch_add(static_cast<std::uint64_t>(std::max(seconds, 0.0) * 1e6), std::memory_order_relaxed);
    for (std::size_t i = 0; i < kOrbitBuckets.size(); ++i)
        if (seconds <= kOrbitBuckets[i]) {
            m_orbitBuckets[i].fetch_add(1, std::memory_order_relaxed);
            break;
        }
}

// m_dequeued is the total of the wait histogram and has to rise here with each wait, even one over
// 10 s that fits no bucket. A wait of 0.3 s goes to the bucket of 0.5.
void Metrics::tileDequeued(double secondsWaited)
{
    m_dequeued.fetch_add(1, std::memory_order_relaxed);
    m_waitMicroseconds.fetch_add(static_cast<std::uint64_t>(std::max(secondsWaited, 0.0) * 1e6),
                                 std::memory_order_relaxed);
    for (std::size_t i = 0; i < kWaitBuckets.size(); ++i)
        if (secondsWaited <= kWaitBuckets[i]) {
            m_waitBuckets[i].fetch_add(1, std::memory_order_relaxed);
            break;
        }
}

// m_connections falls again in connectionClosed(), so the two calls must come in pairs;
// m_connectionsTotal only rises.
void Metrics::connectionOpened()
{
    m_connections.fetch_add(1, std::memory_order_relaxed);
    m_connectionsTotal.fetch_add(1, std::memory_order_relaxed);
}

void Metrics::requestAnswered(int status)
{
    // Maps the status to its slot: 404 / 100 - 2 = 2, the third, for 4xx. Anything outside 200 to
    // 599 would index past the four slots and is not counted.
    if (status >= 200 && status < 600)
        m_answers[std::size_t(status / 100 - 2)].fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::text(const QueueGauges &queue, std::size_t cacheBytes, std::size_t cacheTiles,
                          std::size_t orbitBytes, std::size_t orbitEntries) const
{
    // Generic because m_connections is signed and the other counters are not. A double holds whole
    // numbers exactly up to 2^53.
    const auto load = [](const auto &counter) { return double(counter.load(std::memory_order_relaxed)); };
    std::string text;
    add(text, "moravel_tiles_rendered_total", "counter", "Tiles rendered.", load(m_rendered));
    add(text, "moravel_tile_cache_hits_total", "counter", "Tile requests answered from the memory cache.",
        load(m_cacheHits));
    add(text, "moravel_tile_cache_misses_total", "counter", "Tile requests that were not in the memory cache.",
        load(m_cacheMisses));
    add(text, "moravel_tile_cache_bytes", "gauge", "Memory held by the cached tiles.", double(cacheBytes));
    add(text, "moravel_tile_cache_tiles", "gauge", "Tiles in the memory cache.", double(cacheTiles));
    add(text, "moravel_tile_queue_length", "gauge", "Tiles waiting for a thread.", double(queue.length));
    add(text, "moravel_tile_queue_oldest_seconds", "gauge", "How long the oldest tile in the queue has waited.",
        queue.oldestSeconds);
    add(text, "moravel_tile_rate", "gauge", "Tiles a second the threads draw, measured over the recent tiles.",
        queue.tilesPerSecond);
    add(text, "moravel_tiles_dropped_total", "counter", "Tiles not rendered because every requester had gone.",
        load(m_renderDropped));
    add(text, "moravel_tile_requests_shed_total", "counter",
        "Tile requests answered 503: no room in the queue for what the threads can draw within the longest wait, "
        "or a tile waited that long.",
        load(m_shed));
    add(text, "moravel_connections", "gauge", "Open connections.", load(m_connections));
    add(text, "moravel_connections_total", "counter", "Connections accepted.", load(m_connectionsTotal));
    add(text, "moravel_connections_refused_total", "counter", "Connections closed at once for lack of room.",
        load(m_connectionsRefused));

    // Written by hand because add() makes one unlabelled sample, while this family has one heading
    // followed by a sample for each class.
    text += "# HELP moravel_http_responses_total Responses by class of status.\n"
            "# TYPE moravel_http_responses_total counter\n";
    // The index plus 2 undoes the mapping in requestAnswered(): slot 0 is written as 2xx, slot 3
    // as 5xx.
    for (std::size_t i = 0; i < m_answers.size(); ++i)
        text += "moravel_http_responses_total{code=\"" + std::to_string(i + 2) + "xx\"} "
                + std::to_string(m_answers[i].load(std::memory_order_relaxed)) + "\n";

    // The total is the same counter as moravel_tiles_rendered_total above, loaded a second time,
    // so _count may be slightly ahead of it if tiles finish in between.
    histogram(text, "moravel_tile_render_seconds", "Time to render and encode one tile.", kRenderBuckets, m_buckets,
              m_rendered, m_renderMicroseconds);
    add(text, "moravel_orbit_computations_total", "counter", "Reference orbits of deep tiles computed.",
        load(m_orbits));
    add(text, "moravel_orbit_cache_hits_total", "counter",
        "Deep tiles whose reference orbits were in the orbit cache, or being computed for another tile.",
        load(m_orbitHits));
    add(text, "moravel_orbit_tables_total", "counter", "Tables of bilinear steps built around cached orbits.",
        load(m_orbitTables));
    add(text, "moravel_orbit_cache_bytes", "gauge", "Memory held by the cached orbits and tables.",
        double(orbitBytes));
    add(text, "moravel_orbit_cache_entries", "gauge", "Orbits and tables in the orbit cache.", double(orbitEntries));
    // m_orbits serves twice as well, as moravel_orbit_computations_total and as this histogram's
    // count.
    histogram(text, "moravel_orbit_seconds", "Time to compute one deep tile's reference orbits (the computations).",
              kOrbitBuckets, m_orbitBuckets, m_orbits, m_orbitMicroseconds);
    histogram(text, "moravel_tile_queue_wait_seconds", "Time a tile waited in the queue for a thread.", kWaitBuckets,
              m_waitBuckets, m_dequeued, m_waitMicroseconds);
    return text;
}

} // namespace moravel::serve
