/*
 * Turns rows pushed by one thread into a libvips image that a save on another thread pulls from.
 * push() appends to a queue in State; serve(), called when libvips wants an area, waits for its
 * rows, drops those above it and copies the wanted pixels out. One mutex and one condition
 * variable guard the queue, its counters and the save's outcome. finish() belongs after the last
 * push(); if the feed is destroyed while the save still runs, the Abandon value decides what
 * happens to it.
 */
#include "vips_bridge/vips_row_feed.h"

#include "vips_bridge/libvips.h"

#include <vips/vips.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace moravel {

namespace {

// About this much of the picture waits between the render loop and the save.
constexpr std::size_t kBytesAhead = std::size_t(16) << 20;

} // namespace


// Owned jointly by the feed and the save's thread, so the images and the queue last until both are
// done with them. Whenever the mutex is free, firstRow + rows.size() equals pushed.
struct VipsRowFeed::State {
    ~State()
    {
        if (sequential)
            g_object_unref(sequential);
        if (source)
            g_object_unref(source);
    }

    // Runs on the save's threads. The sequential image asks for the rows
    // in order, so rows above the request are never needed again.
    int serve(VipsRegion *region)
    {
        const VipsRect &r = region->valid;
        const std::int64_t top = r.top;
        const std::int64_t bottom = std::int64_t(r.top) + r.height;
        std::unique_lock lock(mutex);
        if (top < firstRow) {
            vips_error("moravel", "rows read out of order");
            return -1;
        }
        // Raised before waiting, because push() lets rows in past rowsAhead while wanted exceeds
        // pushed. Without this, a request taller than the queue's limit would leave both sides
        // waiting.
        wanted = std::max(wanted, bottom);
        changed.notify_all();
        // A save left waiting waits here for good.
        changed.wait(lock, [&] { return failing || pushed >= bottom; });
        if (failing) {
            vips_error("moravel", "interrupted");
            return -1;
        }
        // A request for rows 16 to 31 has waited until 32 were pushed; now rows 0 to 15 go, and
        // rows[0] is row 16. This is what makes room for push() again.
        while (firstRow < top) {
            rows.pop_front();
            ++firstRow;
        }
        const std::size_t pixelBytes = rowBytes / std::size_t(region->im->Xsize);
        for (std::int64_t y = top; y < bottom; ++y) {
            const std::uint8_t *row = rows[std::size_t(y - firstRow)].data();
            std::memcpy(VIPS_REGION_ADDR(region, r.left, int(y)), row + std::size_t(r.left) * pixelBytes,
                        std::size_t(r.width) * pixelBytes);
        }
        changed.notify_all();
        return 0;
    }

    static int generate(VipsRegion *region, void *, void *state, void *, int *)
    {
        return static_cast<State *>(state)->serve(region);
    }

    std::size_t rowBytes = 0;
    std::size_t rowsAhead = 0;  // how many rows push() may run ahead of the save's requests
    Save save;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> rows;  // rows firstRow, firstRow + 1, ...
    std::int64_t firstRow = 0;
    std::int64_t pushed = 0;
    std::int64_t wanted = 0;  // the save waits until this many rows have come
    bool failing = false;     // abandoned: the save's requests fail
    bool saveEnded = false;
    int saveResult = 0;
    std::string saveError;
    bool saveOutOfMemory = false;

    VipsImage *source = nullptr;  // the pixels as the save sees them
    VipsImage *sequential = nullptr;
    std::thread saver;
};

VipsRowFeed::VipsRowFeed(const PictureInfo &info, Save save, Abandon abandon, const LibvipsNeeds &needs)
    : m_state(std::make_shared<State>()), m_abandon(abandon)
{
    if (!startLibvips())
        throw PictureWriteError(kLibvipsCannotStart);
    ensureRoomFor(needs);
    State &s = *m_state;
    s.rowBytes = std::size_t(info.width) * std::size_t(bytesPerPixel(info.layout));
    // Rows of 300,000 bytes may queue 55 deep (16,777,216 / 300,000); at least two may, however
    // wide the picture.
    s.rowsAhead = std::max<std::size_t>(2, kBytesAhead / s.rowBytes);
    s.save = std::move(save);
    const int bands = bytesPerPixel(info.layout);
    s.source = vips_image_new();
    vips_image_init_fields(s.source, int(info.width), int(info.height), bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_pipelinev(s.source, VIPS_DEMAND_STYLE_THINSTRIP, nullptr)
        || vips_image_generate(s.source, nullptr, &State::generate, nullptr, &s, nullptr)
        || vips_sequential(s.source, &s.sequential, nullptr))
        throw PictureWriteError(takeLibvipsError());
    // The thread keeps the state alive: a save left waiting still has it.
    s.saver = std::thread([state = m_state] {
        // Runs without the mutex, since the save's requests end up in serve(), which takes it.
        const int result = state->save(state->sequential);
        std::string error;
        bool outOfMemory = false;
        try {
            if (result != 0)
                error = takeLibvipsError();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;  // nothing leaves a thread: finish() says it
        }
        const std::lock_guard lock(state->mutex);
        state->saveEnded = true;
        state->saveResult = result;
        state->saveError = std::move(error);
        state->saveOutOfMemory = outOfMemory;
        state->changed.notify_all();
    });
}

VipsRowFeed::~VipsRowFeed()
{
    State &s = *m_state;
    // finish() has already joined the thread, even if it then threw.
    if (!s.saver.joinable())
        return;
    {
        const std::lock_guard lock(s.mutex);
        // Tested under the mutex, so the save cannot report its end between the test and the
        // detach. A save that has ended is joined below, whichever way was chosen.
        if (!s.saveEnded && m_abandon == Abandon::LeaveTheSaveWaiting) {
            s.saver.detach();
            return;
        }
        if (!s.saveEnded) {
            s.failing = true;
            // The failing flag releases a request waiting in serve(); the kill flag tells libvips
            // to stop computing the image.
            vips_image_set_kill(s.sequential, TRUE);
            s.changed.notify_all();
        }
    }
    s.saver.join();
}

void VipsRowFeed::push(const std::uint8_t *pixels)
{
    State &s = *m_state;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.saveEnded || s.wanted > s.pushed || s.rows.size() < s.rowsAhead; });
    if (s.saveEnded && s.saveResult != 0)
        throw PictureWriteError(s.saveError);
    s.rows.emplace_back(pixels, pixels + s.rowBytes);
    ++s.pushed;
    s.changed.notify_all();
}

// Needs every row pushed beforehand, or serve() keeps waiting for the missing ones and the save
// never ends. Call it once: a joined thread cannot be joined again.
void VipsRowFeed::finish()
{
    State &s = *m_state;
    {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.saveEnded; });
    }
    s.saver.join();
    // Asked first, because saveError is empty when memory ran out while the message was fetched.
    // With the thread joined, these fields need no lock.
    if (s.saveOutOfMemory)
        throw std::bad_alloc();
    if (s.saveResult != 0)
        throw PictureWriteError(s.saveError);
}

} // namespace moravel
