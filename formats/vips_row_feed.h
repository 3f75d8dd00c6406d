#pragma once

// Rows pushed from the render loop into a libvips save that pulls them.
//
// The save (dzsave, say) runs on a thread of its own and reads a sequential
// image whose pixels are the rows given to push(), top to bottom. push()
// waits while enough rows lie ahead of what the save has asked for, so the
// memory held is a few rows plus what the save itself keeps, never the
// whole picture.

#include "formats/picture_writer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _VipsImage;
struct _VipsRegion;

namespace moravel {

class VipsRowFeed {
public:
    // save gets the sequential image and returns 0 on success, as libvips
    // operations do. It starts at once, on its own thread.
    using Save = std::function<int(_VipsImage *image)>;
    VipsRowFeed(const PictureInfo &info, Save save);
    // Before finish(): abandons the save promptly; it fails and is waited for.
    ~VipsRowFeed();
    VipsRowFeed(const VipsRowFeed &) = delete;
    VipsRowFeed &operator=(const VipsRowFeed &) = delete;

    // The next row, copied. Throws PictureWriteError once the save has failed.
    void push(const std::uint8_t *pixels);

    // After the last row: waits for the save. Throws PictureWriteError.
    void finish();

private:
    static int generate(_VipsRegion *region, void *, void *feed, void *, int *stop);
    int serve(_VipsRegion *region);
    void abandon();
    [[noreturn]] void throwSaveError();

    std::size_t m_rowBytes;
    std::size_t m_rowsAhead;   // how many rows push() may run ahead of the save's requests

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_rows;  // rows m_firstRow, m_firstRow + 1, ...
    std::int64_t m_firstRow = 0;
    std::int64_t m_pushed = 0;
    std::int64_t m_wanted = 0;     // the save waits until this many rows have come
    bool m_abandoned = false;
    bool m_saveEnded = false;
    int m_saveResult = 0;
    std::string m_saveError;

    _VipsImage *m_source = nullptr;  // the pixels as the save sees them
    _VipsImage *m_sequential = nullptr;
    std::thread m_saver;
};

} // namespace moravel
