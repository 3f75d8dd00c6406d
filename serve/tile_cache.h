#pragma once

// Finished tiles in memory, at most a budget of bytes, the least recently
// used going first. Safe to use from several threads.

#include "serve/tile_result.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace moravel::serve {

class TileCache {
public:
    explicit TileCache(std::size_t budgetBytes) : m_budget(budgetBytes) {}

    // The tile under key, now the most recently used; null when absent.
    TileResultPtr find(const std::string &key);

    // Keeps the tile (replacing one under the same key), then lets the
    // least recently used go until the rest fits. A tile larger than the
    // whole budget is not kept.
    void insert(const std::string &key, TileResultPtr tile);

    std::size_t bytes() const;
    std::size_t count() const;

    // What one entry costs: the tile's bytes, its key twice (the list and
    // the index hold one each) and the bookkeeping around them.
    static std::size_t costOf(const std::string &key, const TileResult &tile);

private:
    struct Entry {
        std::string key;
        TileResultPtr tile;
        std::size_t cost;
    };

    void evictBeyond(std::size_t budget);

    std::size_t m_budget;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;  // the most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_bytes = 0;
};

} // namespace moravel::serve
