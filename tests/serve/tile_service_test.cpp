// The tile queue and cache with a renderer the test controls: single
// flight, newest first, withdrawn tiles not drawn, a full queue, the cache.

#include "serve/tile_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace moravel::serve {
namespace {

using namespace std::chrono_literals;

TileAddress tileAt(std::int64_t x)
{
    TileAddress tile;
    tile.level = 10;
    tile.x = x;
    return tile;
}
std::string keyOf(std::int64_t x) { return "tile " + std::to_string(x); }

// Draws "tile X" as its png once let through; tile 0 waits for the gate
// (or the stop flag), so that the others queue behind it.
class GatedRenderer {
public:
    TileRenderer renderer()
    {
        return [this](const TileAddress &tile, RowPool &, const std::atomic<bool> *stop) -> TileResultPtr {
            std::unique_lock lock(m_mutex);
            m_started.push_back(tile.x);
            m_changed.notify_all();
            if (tile.x == 0) {
                // The service raises the flag without a word to this gate: look every few milliseconds.
                while (!m_open && !stop->load())
                    m_changed.wait_for(lock, 2ms);
                if (stop->load()) {
                    m_stopped.push_back(tile.x);
                    return nullptr;
                }
            }
            auto result = std::make_shared<TileResult>();
            result->png = keyOf(tile.x);
            return result;
        };
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitStarted(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_started.size() >= count; });
    }
    std::vector<std::int64_t> started()
    {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }
    std::vector<std::int64_t> stopped()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    std::vector<std::int64_t> m_started;
    std::vector<std::int64_t> m_stopped;
};

// The answers one requester gets.
class Answers {
public:
    TileService::Answer answer()
    {
        return [this](TileResultPtr result) {
            const std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
            m_changed.notify_all();
        };
    }
    TileResultPtr wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return !m_results.empty(); });
        return m_results.empty() ? nullptr : m_results.front();
    }
    std::size_t count()
    {
        const std::lock_guard lock(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TileResultPtr> m_results;
};

TileServiceOptions oneThread(std::size_t queueLimit = 100)
{
    TileServiceOptions options;
    options.threads = 1;
    options.queueLimit = queueLimit;
    options.cacheBytes = 1 << 20;
    return options;
}

TEST(TileService, RequestsForOneTileDrawItOnce)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(), metrics, gate.renderer());
    Answers first, second, third;
    service.request(tileAt(0), keyOf(0), first.answer());
    ASSERT_TRUE(gate.waitStarted(1));
    service.request(tileAt(0), keyOf(0), second.answer());  // joins the one being drawn
    gate.open();
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.wait(), second.wait());  // the very same result
    // Afterwards from the cache, answered before request returns.
    service.request(tileAt(0), keyOf(0), third.answer());
    EXPECT_EQ(third.count(), 1u);
    EXPECT_EQ(third.wait(), first.wait());
    EXPECT_EQ(gate.started(), std::vector<std::int64_t>{0});
}

TEST(TileService, NewestRequestsAreDrawnFirst)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(), metrics, gate.renderer());
    std::vector<Answers> answers(5);
    service.request(tileAt(0), keyOf(0), answers[0].answer());
    ASSERT_TRUE(gate.waitStarted(1));
    for (std::int64_t x : {1, 2, 3, 4})
        service.request(tileAt(x), keyOf(x), answers[std::size_t(x)].answer());
    // Tile 2 is asked for again: wanted now, so it goes to the top.
    Answers again;
    service.request(tileAt(2), keyOf(2), again.answer());
    gate.open();
    ASSERT_TRUE(gate.waitStarted(5));
    for (Answers &a : answers)
        ASSERT_TRUE(a.wait());
    EXPECT_EQ(gate.started(), (std::vector<std::int64_t>{0, 2, 4, 3, 1}));
    EXPECT_EQ(again.wait()->png, "tile 2");
}

TEST(TileService, ATileNobodyWaitsForIsNotDrawn)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(), metrics, gate.renderer());
    Answers drawing, gone, staying, goneToo;
    TileService::Ticket first = service.request(tileAt(0), keyOf(0), drawing.answer());
    ASSERT_TRUE(gate.waitStarted(1));
    TileService::Ticket leaving = service.request(tileAt(1), keyOf(1), gone.answer());
    service.request(tileAt(2), keyOf(2), staying.answer());
    TileService::Ticket leavingToo = service.request(tileAt(2), keyOf(2), goneToo.answer());
    EXPECT_EQ(service.queueLength(), 2u);
    service.withdraw(leaving);     // tile 1's only requester: it leaves the queue
    service.withdraw(leavingToo);  // tile 2 keeps one requester
    EXPECT_EQ(service.queueLength(), 1u);
    // The tile being drawn loses its requester too: it is stopped, not finished.
    service.withdraw(first);
    ASSERT_TRUE(staying.wait());
    EXPECT_EQ(staying.wait()->png, "tile 2");
    EXPECT_EQ(gate.started(), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(gate.stopped(), std::vector<std::int64_t>{0});
    EXPECT_EQ(drawing.count() + gone.count() + goneToo.count(), 0u);
    // A stopped tile is not in the cache: asked for again, it is drawn again.
    gate.open();
    Answers later;
    service.request(tileAt(0), keyOf(0), later.answer());
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(later.wait()->png, "tile 0");
    EXPECT_EQ(gate.started(), (std::vector<std::int64_t>{0, 2, 0}));
}

TEST(TileService, AFullQueueLetsItsOldestTileGo)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(2), metrics, gate.renderer());
    std::vector<Answers> answers(4);
    service.request(tileAt(0), keyOf(0), answers[0].answer());
    ASSERT_TRUE(gate.waitStarted(1));
    service.request(tileAt(1), keyOf(1), answers[1].answer());
    service.request(tileAt(2), keyOf(2), answers[2].answer());
    EXPECT_EQ(answers[1].count(), 0u);
    service.request(tileAt(3), keyOf(3), answers[3].answer());  // one too many: tile 1 goes
    ASSERT_EQ(answers[1].count(), 1u);
    EXPECT_EQ(answers[1].wait()->kind, TileResult::Kind::Busy);
    EXPECT_EQ(service.queueLength(), 2u);
    gate.open();
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(answers[i].wait()->kind, TileResult::Kind::Picture) << i;
    EXPECT_EQ(gate.started(), (std::vector<std::int64_t>{0, 3, 2}));
}

TEST(TileService, OnlyAQueuedTileIsGivenUp)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(), metrics, gate.renderer());
    Answers drawing, waiting;
    TileService::Ticket drawn = service.request(tileAt(0), keyOf(0), drawing.answer());
    ASSERT_TRUE(gate.waitStarted(1));
    TileService::Ticket queued = service.request(tileAt(1), keyOf(1), waiting.answer());
    EXPECT_FALSE(service.giveUpIfQueued(drawn));
    EXPECT_TRUE(service.giveUpIfQueued(queued));
    EXPECT_EQ(service.queueLength(), 0u);
    gate.open();
    EXPECT_EQ(drawing.wait()->png, "tile 0");
    EXPECT_EQ(waiting.count(), 0u);
    EXPECT_EQ(gate.started(), std::vector<std::int64_t>{0});
}

TEST(TileService, StopAnswersEveryoneAndDrawsNoMore)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(), metrics, gate.renderer());
    Answers drawing, waiting, late;
    service.request(tileAt(0), keyOf(0), drawing.answer());
    ASSERT_TRUE(gate.waitStarted(1));
    service.request(tileAt(1), keyOf(1), waiting.answer());
    service.stop();
    EXPECT_EQ(waiting.wait()->kind, TileResult::Kind::Busy);
    EXPECT_EQ(drawing.wait()->kind, TileResult::Kind::Busy);  // stopped mid-tile
    service.request(tileAt(2), keyOf(2), late.answer());
    EXPECT_EQ(late.count(), 1u);
    EXPECT_EQ(late.wait()->kind, TileResult::Kind::Busy);
    service.join();
    EXPECT_EQ(gate.stopped(), std::vector<std::int64_t>{0});
}

TEST(TileCache, TheLeastRecentlyUsedGoFirst)
{
    const auto tileOf = [](std::size_t bytes) {
        auto tile = std::make_shared<TileResult>();
        tile->png.assign(bytes, 'p');
        return tile;
    };
    const std::size_t cost = TileCache::costOf("a", *tileOf(1000));
    TileCache cache(3 * cost);
    cache.insert("a", tileOf(1000));
    cache.insert("b", tileOf(1000));
    cache.insert("c", tileOf(1000));
    EXPECT_EQ(cache.bytes(), 3 * cost);
    ASSERT_TRUE(cache.find("a"));  // now the most recent
    cache.insert("d", tileOf(1000));
    EXPECT_TRUE(cache.find("a"));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("c"));
    EXPECT_TRUE(cache.find("d"));
    EXPECT_EQ(cache.count(), 3u);
    // Too large for the whole budget: not kept, and nothing else goes for it.
    cache.insert("huge", tileOf(4 * cost));
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_EQ(cache.count(), 3u);
    // A tile of twice the size takes two places: the two least recent go.
    cache.insert("e", tileOf(cost + 1000));
    EXPECT_FALSE(cache.find("a"));
    EXPECT_FALSE(cache.find("c"));
    EXPECT_TRUE(cache.find("d"));
    EXPECT_TRUE(cache.find("e"));
    EXPECT_LE(cache.bytes(), 3 * cost);
}

} // namespace
} // namespace moravel::serve
