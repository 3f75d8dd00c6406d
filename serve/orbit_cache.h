#pragma once

// The references of deep tiles, kept beside the tiles: a tile's reference
// orbits (MPFR, the costly part) are computed once for every tile that
// shares its reference point, and the tables of bilinear steps around them
// once for each bound of the deltas b among those tiles (b grows with a
// tile's distance from the point, so one orbit has a few tables).
//
//   - One computation at a time for each orbit or table: a tile that needs
//     one being computed waits for it, and takes the computation over when
//     the tile computing it was stopped.
//   - Bounded: finished entries are forgotten, least recently used first,
//     once their bytes pass the bound; a tile drawing keeps its own alive.
//   - Every entry is what buildReference would build for the tile's
//     set-up, so a tile's pixels are those of moravel-render.

#include "deep/deep_picture.h"
#include "serve/metrics.h"

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace moravel::serve {

struct OrbitCacheGauges {
    std::size_t bytes = 0;
    std::size_t entries = 0;
};

class OrbitCache : public deep::DeepReferenceSource {
public:
    OrbitCache(std::size_t bytes, Metrics &metrics);

    std::shared_ptr<const deep::DeepReference<double>> doubleReference(const deep::DeepSetup &setup,
                                                                       const std::atomic<bool> *stop) override;
    std::shared_ptr<const deep::DeepReference<long double>>
    extendedReference(const deep::DeepSetup &setup, const std::atomic<bool> *stop) override;
    std::shared_ptr<const deep::DeepReference<deep::WideReal>>
    wideReference(const deep::DeepSetup &setup, const std::atomic<bool> *stop) override;

    OrbitCacheGauges gauges() const;

    // What decides a set-up's orbits, as one text: the form, kind, c (the
    // Julia set's), iterations, bound, precision and reference point.
    static std::string orbitKey(const deep::DeepSetup &setup);

private:
    struct Entry;
    template <typename Real>
    std::shared_ptr<const deep::DeepReference<Real>> reference(const deep::DeepSetup &setup,
                                                               const std::atomic<bool> *stop);
    // The entry's value, computed by `compute` here when nobody has it or
    // computes it (null when stopped); null when stop was raised.
    template <typename Compute>
    std::shared_ptr<const void> obtain(const std::string &key, const std::atomic<bool> *stop, bool &computed,
                                       Compute compute);
    void evictLocked();

    std::size_t m_limit;
    Metrics &m_metrics;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::unordered_map<std::string, std::shared_ptr<Entry>> m_entries;
    std::list<std::string> m_recent;  // finished entries, the most recently used first
    std::size_t m_bytes = 0;
};

} // namespace moravel::serve
