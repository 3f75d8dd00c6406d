#pragma once

// Rows pushed from the render loop into a libvips save that pulls them: the
// one way rows reach libvips, for TIFF files and Deep Zoom pyramids alike.
//
// The save (tiffsave, dzsave) runs on a thread of its own and reads a
// sequential image whose pixels are the rows given to push(), top to
// bottom. push() waits while enough rows lie ahead of what the save has
// asked for, so the memory held is a few rows plus what the save itself
// keeps, never the whole picture.

#include "formats/picture_writer.h"
#include "vips_bridge/libvips_needs.h"

#include <cstdint>
#include <functional>
#include <memory>

struct _VipsImage;

namespace moravel {


class VipsRowFeed {
public:
    // save gets the sequential image and returns 0 on success, as libvips
    // operations do. It starts at once, on its own thread, and whatever it
    // holds lives as long as that thread.
    using Save = std::function<int(_VipsImage *image)>;

    // What becomes of a save whose feed is destroyed before finish().
    enum class Abandon {
        // It fails at once and is waited for.
        FailTheSave,
        // It is left waiting for rows that never come, with everything it
        // holds, until the program ends: for savers that crash when they
        // fail (libvips 8.14's tiffsave with a pyramid). Only for programs
        // that end soon after abandoning a picture, as moravel-render does.
        LeaveTheSaveWaiting,
    };

    // Throws std::bad_alloc or PictureWriteError before the save starts
    // when the system cannot give what it needs (ensureRoomFor).
    VipsRowFeed(const PictureInfo &info, Save save, Abandon abandon, const LibvipsNeeds &needs);
    ~VipsRowFeed();
    VipsRowFeed(const VipsRowFeed &) = delete;
    VipsRowFeed &operator=(const VipsRowFeed &) = delete;

    // The next row, copied. Throws PictureWriteError once the save has failed.
    void push(const std::uint8_t *pixels);

    // After the last row: waits for the save. Throws PictureWriteError.
    void finish();

    struct State;  // shared by the feed and the save's thread

private:
    std::shared_ptr<State> m_state;
    Abandon m_abandon;
};

} // namespace moravel
