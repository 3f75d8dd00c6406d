// The tile queue and cache with a renderer (and a clock) the test controls:
// single flight, newest first and the oldest first once overdue, withdrawn
// tiles not drawn, the room measured from the rate, the cache.

#include "serve/tile_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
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

TEST(TileService, AFullQueueRefusesTheNewcomer)
{
    Metrics metrics;
    GatedRenderer gate;
    TileService service(oneThread(2), metrics, gate.renderer());
    std::vector<Answers> answers(4);
    service.request(tileAt(0), keyOf(0), answers[0].answer());
    ASSERT_TRUE(gate.waitStarted(1));
    service.request(tileAt(1), keyOf(1), answers[1].answer());
    service.request(tileAt(2), keyOf(2), answers[2].answer());
    // One too many: the new tile is answered at once, and those waiting keep their places.
    service.request(tileAt(3), keyOf(3), answers[3].answer());
    ASSERT_EQ(answers[3].count(), 1u);
    EXPECT_EQ(answers[3].wait()->kind, TileResult::Kind::Busy);
    EXPECT_GE(answers[3].wait()->retryAfterSeconds, 1);
    EXPECT_EQ(service.queueLength(), 2u);
    gate.open();
    for (std::size_t i : {0u, 1u, 2u})
        EXPECT_EQ(answers[i].wait()->kind, TileResult::Kind::Picture) << i;
    EXPECT_EQ(gate.started(), (std::vector<std::int64_t>{0, 2, 1}));
}

// A clock the test moves, and a renderer that draws one tile each time the
// test lets it: what the queue decides is then the same on every machine.
class SteppedTime {
public:
    std::function<Clock::time_point()> clock()
    {
        return [this] { return Clock::time_point(std::chrono::nanoseconds(m_now.load())); };
    }
    void advance(std::chrono::nanoseconds by) { m_now += by.count(); }

    TileRenderer renderer()
    {
        return [this](const TileAddress &tile, RowPool &, const std::atomic<bool> *stop) -> TileResultPtr {
            std::unique_lock lock(m_mutex);
            m_started.push_back(tile.x);
            m_changed.notify_all();
            while (m_permits == 0 && !stop->load())
                m_changed.wait_for(lock, 2ms);
            if (m_permits == 0)
                return nullptr;
            --m_permits;
            auto result = std::make_shared<TileResult>();
            result->png = keyOf(tile.x);
            return result;
        };
    }
    // Lets the tile being drawn end, and waits until the thread has begun the next.
    bool finishOne()
    {
        std::unique_lock lock(m_mutex);
        const std::size_t next = m_started.size() + 1;
        ++m_permits;
        m_changed.notify_all();
        return m_changed.wait_for(lock, 10s, [&] { return m_started.size() >= next; });
    }
    // Lets the tile being drawn end without waiting for another.
    void finishLast()
    {
        const std::lock_guard lock(m_mutex);
        ++m_permits;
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

private:
    std::atomic<std::int64_t> m_now{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_permits = 0;
    std::vector<std::int64_t> m_started;
};

TileServiceOptions stepped(SteppedTime &time, std::chrono::milliseconds waitLimit, std::chrono::milliseconds oldestAfter)
{
    TileServiceOptions options = oneThread(1000);
    options.waitLimit = waitLimit;
    options.oldestFirstAfter = oldestAfter;
    options.clock = time.clock();
    return options;
}

TEST(TileService, AnOldRequestIsDrawnWithinItsBoundAmongNewOnes)
{
    // One thread, a tile every 10 ms, and every 10 ms a new request that
    // goes first: newest first alone would keep the old request waiting for
    // as long as the new ones come. Once it has waited 100 ms, it goes first.
    Metrics metrics;
    SteppedTime time;
    TileService service(stepped(time, 10s, 100ms), metrics, time.renderer());
    Answers drawing, old;
    std::vector<Answers> fresh(200);
    service.request(tileAt(0), keyOf(0), drawing.answer());
    ASSERT_TRUE(time.waitStarted(1));
    service.request(tileAt(1), keyOf(1), old.answer());
    std::size_t step = 0;
    for (; step < fresh.size(); ++step) {
        time.advance(10ms);
        service.request(tileAt(std::int64_t(100 + step)), keyOf(std::int64_t(100 + step)), fresh[step].answer());
        ASSERT_TRUE(time.finishOne());
        if (time.started().back() == 1)
            break;
    }
    // It was begun on the 10th step, when it had waited 100 ms: the first
    // draw after its bound.
    EXPECT_EQ(step, 9u) << "the old request was not drawn among " << fresh.size() << " new ones";
    // Behind it waits the newest, asked for just now; the metrics see it age.
    time.advance(30ms);
    const QueueGauges gauges = service.queueGauges();
    EXPECT_EQ(gauges.length, 1u);
    EXPECT_EQ(gauges.oldestSeconds, 0.03);
    time.finishLast();
    ASSERT_TRUE(old.wait());
    EXPECT_EQ(old.wait()->png, "tile 1");
    service.stop();
    service.join();
}

TEST(TileService, RoomIsWhatTheThreadsDrawWithinTheLongestWait)
{
    // Tiles of 500 ms on one thread: 2 a second, so a wait of 5 s holds 10.
    Metrics metrics;
    SteppedTime time;
    TileService service(stepped(time, 5s, 5s), metrics, time.renderer());
    std::vector<Answers> measured(5);
    for (std::size_t i = 0; i < measured.size(); ++i)
        service.request(tileAt(std::int64_t(i)), keyOf(std::int64_t(i)), measured[i].answer());
    ASSERT_TRUE(time.waitStarted(1));
    for (std::size_t i = 1; i < measured.size(); ++i) {
        time.advance(500ms);
        ASSERT_TRUE(time.finishOne());
    }
    // The fifth is being drawn; the queue is empty.
    EXPECT_EQ(service.queueGauges().tilesPerSecond, 2);
    std::vector<Answers> waiting(11);
    for (std::size_t i = 0; i < waiting.size(); ++i)
        service.request(tileAt(std::int64_t(10 + i)), keyOf(std::int64_t(10 + i)), waiting[i].answer());
    EXPECT_EQ(service.queueLength(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(waiting[i].count(), 0u) << i;
    // The eleventh found no room: told at once to come back when the ten are drawn, in 5 s.
    ASSERT_EQ(waiting[10].count(), 1u);
    EXPECT_EQ(waiting[10].wait()->kind, TileResult::Kind::Busy);
    EXPECT_EQ(waiting[10].wait()->retryAfterSeconds, 5);
    EXPECT_EQ(service.retryAfterSeconds(), 5);
    service.stop();
    service.join();  // the tile being drawn is answered before its requester goes
}

TEST(TileService, AnIdleThreadTakesANewTileHoweverSlowTheLastWere)
{
    // One thread that took 20 s for its tile: it draws 0.05 a second, and
    // a wait of 5 s holds no tile at that rate. Idle, it still takes the
    // next at once; busy, it has no room for another.
    Metrics metrics;
    SteppedTime time;
    TileService service(stepped(time, 5s, 5s), metrics, time.renderer());
    Answers slow, next, refused;
    service.request(tileAt(0), keyOf(0), slow.answer());
    ASSERT_TRUE(time.waitStarted(1));
    time.advance(20s);
    time.finishLast();
    ASSERT_TRUE(slow.wait());
    EXPECT_EQ(service.queueGauges().tilesPerSecond, 0.05);
    service.request(tileAt(1), keyOf(1), next.answer());
    ASSERT_TRUE(time.waitStarted(2));
    EXPECT_EQ(next.count(), 0u);  // being drawn, not refused
    service.request(tileAt(2), keyOf(2), refused.answer());
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(refused.wait()->kind, TileResult::Kind::Busy);
    time.finishLast();
    ASSERT_TRUE(next.wait());
    EXPECT_EQ(next.wait()->png, "tile 1");
    service.stop();
    service.join();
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
