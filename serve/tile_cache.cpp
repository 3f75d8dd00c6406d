/*
 * Keeps finished tiles in shards, each a list in order of use with an index of iterators into it.
 * A key's hash picks the shard, whose lock is held for the whole lookup or insertion, and byte
 * counts follow each entry added or dropped.
 */
#include "serve/tile_cache.h"

#include <algorithm>
#include <functional>

namespace moravel::serve {

namespace {

// A list node, a hash node and a result's control block, rounded up.
constexpr std::size_t kEntryOverhead = 192;

} // namespace

TileCache::TileCache(std::size_t budgetBytes, std::size_t shards)
    : m_shardBudget(budgetBytes / std::max<std::size_t>(shards, 1))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(shards, 1); ++i)
        m_shards.push_back(std::make_unique<Shard>());
}

std::size_t TileCache::costOf(const std::string &key, const TileResult &tile)
{
    return tile.png.capacity() + tile.message.capacity() + 2 * key.capacity() + sizeof(TileResult) + kEntryOverhead;
}

// The shards are fixed once constructed and at least one, so this needs no lock and a key keeps
// its shard.
TileCache::Shard &TileCache::shardOf(const std::string &key)
{
    return *m_shards[m_shards.size() == 1 ? 0 : std::hash<std::string>()(key) % m_shards.size()];
}

TileResultPtr TileCache::find(const std::string &key)
{
    Shard &shard = shardOf(key);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.index.find(key);
    if (found == shard.index.end())
        return nullptr;
    // Splicing moves the node itself, so the iterator in the index stays valid.
    shard.entries.splice(shard.entries.begin(), shard.entries, found->second);
    return found->second->tile;
}

void TileCache::insert(const std::string &key, TileResultPtr tile)
{
    const std::size_t cost = costOf(key, *tile);
    Shard &shard = shardOf(key);
    const std::lock_guard lock(shard.mutex);
    // The old entry goes before the size test, so a replacement too large to keep still removes
    // it.
    if (const auto found = shard.index.find(key); found != shard.index.end()) {
        shard.bytes -= found->second->cost;
        shard.entries.erase(found->second);
        shard.index.erase(found);
    }
    if (cost > m_shardBudget)
        return;
    // The cost is at most the budget here, so the subtraction cannot wrap.
    shard.evictBeyond(m_shardBudget - cost);
    shard.entries.push_front({key, std::move(tile), cost});
    shard.index.emplace(key, shard.entries.begin());
    shard.bytes += cost;
}

void TileCache::Shard::evictBeyond(std::size_t budget)
{
    while (bytes > budget && !entries.empty()) {
        const Entry &oldest = entries.back();
        bytes -= oldest.cost;
        // `oldest` refers into the list, so its key is used before the node is popped.
        index.erase(oldest.key);
        entries.pop_back();
    }
}

std::size_t TileCache::bytes() const
{
    std::size_t total = 0;
    for (const auto &shard : m_shards) {
        const std::lock_guard lock(shard->mutex);
        total += shard->bytes;
    }
    return total;
}

std::size_t TileCache::count() const
{
    std::size_t total = 0;
    for (const auto &shard : m_shards) {
        const std::lock_guard lock(shard->mutex);
        total += shard->entries.size();
    }
    return total;
}

} // namespace moravel::serve
