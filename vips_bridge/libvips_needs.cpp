/*
 * Turns a picture's width and thread counts into byte totals, which ensureRoomFor checks against
 * the system, descriptors before memory.
 */
#include "vips_bridge/libvips_needs.h"

#include "files/system_room.h"

#include <algorithm>

namespace moravel {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

} // namespace

LibvipsNeeds libvipsNeeds(const PictureInfo &info, int libvipsThreads, int rowThreads, int files)
{
    // Counts below one become one, so the cast cannot wrap.
    const auto threads = std::uint64_t(std::max(libvipsThreads, 1) + std::max(rowThreads, 1));
    // Height plays no part: 1000 pixels of 3 bytes give 480000 bytes.
    const std::uint64_t rows = 160 * std::uint64_t(std::max<std::int64_t>(info.width, 0))
                               * std::uint64_t(bytesPerPixel(info.layout));
    return {48 * kMiB + 3 * kMiB * threads + rows, 16 * kMiB + kMiB * threads + rows, files};
}

void ensureRoomFor(const LibvipsNeeds &needs)
{
    ensureFreeDescriptors(needs.descriptors);
    ensureMemoryRoom(needs.addressSpace, needs.resident);
}

} // namespace moravel
