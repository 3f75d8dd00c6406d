/*
 * Turns a render loop that pushes rows into the pixel source of a libvips save that pulls them.
 * push() appends to a queue and serve() copies from it into the regions libvips asks for, each
 * waiting on the other through one mutex and one condition variable. The caller pushes every row
 * of the picture and then calls finish(); destroying the object earlier abandons the save.
 */
#include "formats/vips_row_feed.h"

#include "formats/vips_startup.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>

namespace moravel {

namespace {

// About this much of the picture waits between the render loop and the save.
constexpr std::size_t kBytesAhead = std::size_t(16) << 20;

// libvips errors come as lines "domain: text", the first cause first (a
// full disk: "dzsave: No space left on device", then what it broke).
std::string causeOf(const char *errorBuffer)
{
    std::string text = errorBuffer ? errorBuffer : "";
    if (const std::size_t newline = text.find('\n'); newline != std::string::npos)
        text.erase(newline);
    if (const std::size_t colon = text.find(": "); colon != std::string::npos)
        text.erase(0, colon + 2);
    return text.empty() ? "The image library failed" : text;
}

} // namespace

// A row of 1000 three-byte pixels takes 3000 bytes, so 5592 rows may wait. m_rowsAhead is computed
// from m_rowBytes, which must therefore stay declared before it.
VipsRowFeed::VipsRowFeed(const PictureInfo &info, Save save)
    : m_rowBytes(std::size_t(info.width) * std::size_t(bytesPerPixel(info.layout))),
      m_rowsAhead(std::max<std::size_t>(2, kBytesAhead / m_rowBytes))
{
    startVips();
    const int bands = bytesPerPixel(info.layout);
    m_source = vips_image_new();
    vips_image_init_fields(m_source, int(info.width), int(info.height), bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // The `this` given here comes back as generate()'s feed argument.
    if (vips_image_pipelinev(m_source, VIPS_DEMAND_STYLE_THINSTRIP, nullptr)
        || vips_image_generate(m_source, nullptr, &VipsRowFeed::generate, nullptr, this, nullptr)
        || vips_sequential(m_source, &m_sequential, nullptr)) {
        const std::string cause = causeOf(vips_error_buffer());
        vips_error_clear();
        // A throwing constructor runs no destructor, so the source is released here.
        g_object_unref(m_source);
        throw PictureWriteError(cause);
    }
    m_saver = std::thread([this, save = std::move(save)] {
        // Runs without the mutex, because serve() takes it while the save is working.
        const int result = save(m_sequential);
        std::string error;
        if (result != 0) {
            error = causeOf(vips_error_buffer());
            vips_error_clear();
        }
        std::lock_guard lock(m_mutex);
        m_saveEnded = true;
        m_saveResult = result;
        m_saveError = std::move(error);
        m_changed.notify_all();
    });
}

VipsRowFeed::~VipsRowFeed()
{
    // The save thread still uses both images, so it is joined before they are released.
    abandon();
    if (m_saver.joinable())
        m_saver.join();
    g_object_unref(m_sequential);
    g_object_unref(m_source);
}

void VipsRowFeed::abandon()
{
    std::lock_guard lock(m_mutex);
    if (m_saveEnded)
        return;
    m_abandoned = true;
    // The kill flag stops libvips' own evaluation, while m_abandoned wakes a serve() that is
    // waiting for rows.
    vips_image_set_kill(m_sequential, TRUE);
    m_changed.notify_all();
}

void VipsRowFeed::push(const std::uint8_t *pixels)
{
    std::unique_lock lock(m_mutex);
    // A request may be taller than the queue limit: with m_rowsAhead 2 and rows 0 to 127 wanted,
    // m_wanted is 128 and push() goes on to that count. Without this condition both sides would
    // wait forever.
    m_changed.wait(lock, [this] {
        return m_saveEnded || m_wanted > m_pushed || m_rows.size() < m_rowsAhead;
    });
    if (m_saveEnded && m_saveResult != 0)
        throwSaveError();
    m_rows.emplace_back(pixels, pixels + m_rowBytes);
    ++m_pushed;
    m_changed.notify_all();
}

void VipsRowFeed::finish()
{
    std::unique_lock lock(m_mutex);
    // Returns only if all rows were pushed, since serve() otherwise keeps waiting for the missing
    // ones.
    m_changed.wait(lock, [this] { return m_saveEnded; });
    lock.unlock();
    m_saver.join();
    if (m_saveResult != 0)
        throwSaveError();
}

void VipsRowFeed::throwSaveError()
{
    throw PictureWriteError(m_saveError);
}

int VipsRowFeed::generate(VipsRegion *region, void *, void *feed, void *, int *)
{
    return static_cast<VipsRowFeed *>(feed)->serve(region);
}

// Runs on the save's threads. The sequential image above asks for the rows
// in order, so rows above the request are never needed again.
int VipsRowFeed::serve(VipsRegion *region)
{
    const VipsRect &r = region->valid;
    const std::int64_t top = r.top;
    const std::int64_t bottom = std::int64_t(r.top) + r.height;
    std::unique_lock lock(m_mutex);
    if (top < m_firstRow) {
        vips_error("moravel", "rows read out of order");
        return -1;
    }
    m_wanted = std::max(m_wanted, bottom);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_abandoned || m_pushed >= bottom; });
    if (m_abandoned) {
        vips_error("moravel", "interrupted");
        return -1;
    }
    // m_rows holds m_pushed - m_firstRow rows, and m_pushed has reached bottom, so the queue
    // cannot run empty here.
    while (m_firstRow < top) {
        m_rows.pop_front();
        ++m_firstRow;
    }
    const std::size_t pixelBytes = m_rowBytes / std::size_t(region->im->Xsize);
    for (std::int64_t y = top; y < bottom; ++y) {
        const std::uint8_t *row = m_rows[std::size_t(y - m_firstRow)].data();
        std::memcpy(VIPS_REGION_ADDR(region, r.left, int(y)), row + std::size_t(r.left) * pixelBytes,
                    std::size_t(r.width) * pixelBytes);
    }
    // Dropped rows may have made room for a waiting push().
    m_changed.notify_all();
    return 0;
}

} // namespace moravel
