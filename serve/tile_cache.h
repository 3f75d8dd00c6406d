#pragma once

// Finished tiles in memory, at most a budget of bytes, the least recently
// used going first. Safe to use from several threads: the tiles are spread
// over shards by their key, each with its lock, its share of the budget and
// its own order of use, so that the threads answering from the cache at
// once seldom wait for each other.

#include "serve/tile_result.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace moravel::serve {

class TileCache {
public:
    // The budget is shared evenly by the shards (one: a single order of use).
    explicit TileCache(std::size_t budgetBytes, std::size_t shards = 1);

    // The tile under key, now the most recently used; null when absent.
    TileResultPtr find(const std::string &key);

    // Keeps the tile (replacing one under the same key), then lets the
    // least recently used of its shard go until the rest fits. A tile
    // larger than a shard's budget is not kept.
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
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> entries;  // the most recently used first
        std::unordered_map<std::string, std::list<Entry>::iterator> index;
        std::size_t bytes = 0;
        void evictBeyond(std::size_t budget);
    };

    Shard &shardOf(const std::string &key);

    std::size_t m_shardBudget;
    std::vector<std::unique_ptr<Shard>> m_shards;
};

} // namespace moravel::serve
