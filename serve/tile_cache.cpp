/*
 * Keeps tiles in a list ordered by use, with a hash index of iterators into it, both under one
 * mutex. A hit moves its entry to the front, so eviction takes from the back. List, index and
 * m_bytes, the sum of the stored costs, change together under the lock.
 */
#include "serve/tile_cache.h"

namespace moravel::serve {

namespace {

// A list node, a hash node and a result's control block, rounded up.
constexpr std::size_t kEntryOverhead = 192;

} // namespace

std::size_t TileCache::costOf(const std::string &key, const TileResult &tile)
{
    return tile.png.capacity() + tile.message.capacity() + 2 * key.capacity() + sizeof(TileResult) + kEntryOverhead;
}

TileResultPtr TileCache::find(const std::string &key)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    // splice moves the node itself, so the iterator held in m_index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->tile;
}

void TileCache::insert(const std::string &key, TileResultPtr tile)
{
    const std::size_t cost = costOf(key, *tile);
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_bytes -= found->second->cost;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    if (cost > m_budget)
        return;
    // The check above keeps this unsigned difference from wrapping. With a budget of 1000 and a
    // cost of 300, entries go until m_bytes is at most 700.
    evictBeyond(m_budget - cost);
    m_entries.push_front({key, std::move(tile), cost});
    m_index.emplace(key, m_entries.begin());
    m_bytes += cost;
}

// The caller holds m_mutex.
void TileCache::evictBeyond(std::size_t budget)
{
    while (m_bytes > budget && !m_entries.empty()) {
        const Entry &oldest = m_entries.back();
        m_bytes -= oldest.cost;
        // The key lives in the list node, so the index entry is erased before the node.
        m_index.erase(oldest.key);
        m_entries.pop_back();
    }
}

std::size_t TileCache::bytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t TileCache::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace moravel::serve
