#pragma once

// What libvips takes for a save or a read beyond what the program holds
// when it starts, so that the bridge refuses a picture the system cannot
// give it room for before libvips is asked: GLib ends the program when an
// allocation or a thread fails inside libvips, and libvips 8.14 crashes
// when a TIFF save fails.

#include "formats/picture_writer.h"

#include <cstdint>

namespace moravel {

struct LibvipsNeeds {
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    int descriptors = 0;
};

// The needs of libvips on libvipsThreads of its own, beside rowThreads of
// ours, for a picture of info's width, keeping `files` files open at once.
// Measured with libvips 8.14 (TIFF and Deep Zoom saves, up to 256000 pixels
// wide and 15 threads of each) and rounded up to about twice that: 48 MiB,
// 3 MiB of address space and 1 MiB of memory a thread (their stacks at
// most files/system_room.h's kLimitedThreadStack under a limit), and 160
// rows' worth of the picture's width.
LibvipsNeeds libvipsNeeds(const PictureInfo &info, int libvipsThreads, int rowThreads, int files);

// Throws std::bad_alloc ("Out of system resources") or PictureWriteError
// ("Too many open files") when the system cannot give them (files/system_room.h).
void ensureRoomFor(const LibvipsNeeds &needs);

} // namespace moravel
