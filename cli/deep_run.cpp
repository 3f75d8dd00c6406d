/*
 * Checks before a deep run that its memory fits, and words the note for a view that escapes at
 * once. The plan's byte count is held against the smallest limit the system reports, and a refusal
 * comes back only when the need is larger. Both public functions return text and print nothing.
 */
#include "cli/deep_run.h"

#include "deep/deep_picture.h"
#include "files/system_room.h"
#include "view/strict_number.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace moravel::cli {

namespace {

// Rounds up: 1 byte reads as 1 MiB, 1048577 bytes as 2 MiB.
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// The least of what the process may take: the room under RLIMIT_AS, its
// control groups' room and the machine's memory.
std::uint64_t memoryRoom()
{
    std::uint64_t room = UINT64_MAX;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell; room then stays at UINT64_MAX, so this source
    // sets no limit.
    if (pages > 0 && pageSize > 0)
        room = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room = std::min<std::uint64_t>(room, limit.rlim_cur);
    if (const auto groups = controlGroupMemoryRoom())
        room = std::min(room, *groups);
    return room;
}

} // namespace

std::optional<std::string> deepMemoryProblem(const deep::DeepSetup &setup)
{
    const std::uint64_t need = deep::arithmeticPlan(setup).bytes;
    const std::uint64_t room = memoryRoom();
    if (need <= room)
        return std::nullopt;
    return "the reference orbits and bilinear steps of " + std::to_string(setup.view.iterations)
           + " iterations need " + mebibytes(need) + ", more than the " + mebibytes(room)
           + " of memory this process may use";
}

std::string everyPixelEscapesNote(const deep::DeepSetup &setup)
{
    std::string note = "every pixel escapes at the first step under --escape "
                       + exactRealText(setup.view.location.escape) + " (count 0 everywhere)";
    // Without such a bound the note ends after the count.
    if (const auto bound = deep::boundThatShowsView(setup))
        note += "; --escape " + exactRealText(*bound) + " shows this view";
    return note;
}

} // namespace moravel::cli
