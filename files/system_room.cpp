/*
 * Finds out what the process may still take, by trying it or by reading the kernel's counters. The
 * ensure functions throw when there is too little and keep nothing they took for the test, so an
 * answer holds only for that moment. fitToAddressSpaceLimit differs: it changes defaults of the
 * whole process, and only under an address space limit.
 */
#include "files/system_room.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "system/control_groups.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace moravel {

namespace {

// A limit that cannot be read counts as none.
bool addressSpaceLimited()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Whether `bytes` more of address space can be mapped: a reservation that
// takes no memory, counted against RLIMIT_AS as every mapping is.
bool addressSpaceFits(std::uint64_t bytes)
{
    // mmap refuses a length of zero, so that case is answered before it.
    if (bytes == 0 || !addressSpaceLimited())
        return true;
    void *reserved = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    ::munmap(reserved, bytes);
    return true;
}

std::optional<std::uint64_t> numberIn(const std::filesystem::path &path)
{
    const auto text = smallFileText(path);
    std::istringstream in(text ? *text : std::string());
    std::string word;
    // Digits only, so "max" gives none. Nineteen digits always fit in 64 bits, which keeps stoull
    // from throwing.
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos
        || word.size() > 19)
        return std::nullopt;
    return std::stoull(word);
}

// Limit minus use in one group's folder; none without a limit.
std::optional<std::uint64_t> roomIn(const GroupFolder &folder)
{
    const auto limit = numberIn(folder.path / (folder.unified ? "memory.max" : "memory.limit_in_bytes"));
    const auto use = numberIn(folder.path / (folder.unified ? "memory.current" : "memory.usage_in_bytes"));
    // v1 writes "no limit" as a number near 2^63, v2 as "max".
    if (!limit || !use || *limit >= (std::uint64_t(1) << 62))
        return std::nullopt;
    // Use can stand above the limit, and the unsigned difference would then wrap to a huge room:
    // limit 100 and use 120 give 0.
    return *limit > *use ? *limit - *use : 0;
}

} // namespace

std::optional<std::uint64_t> controlGroupMemoryRoom(const std::string &processGroups, const std::string &groupsRoot)
{
    const auto groups = smallFileText(processGroups);
    std::optional<std::uint64_t> least;
    // Groups without a limit are passed over; rooms of 300 and 200 give 200, since the tightest
    // group decides.
    for (const GroupFolder &folder : controlGroupFolders(groups ? *groups : "", groupsRoot, "memory"))
        if (const auto room = roomIn(folder))
            least = least ? std::min(*least, *room) : *room;
    return least;
}

void ensureMemoryRoom(std::uint64_t addressSpace, std::uint64_t resident)
{
    if (!addressSpaceFits(addressSpace))
        throw std::bad_alloc();
    // No limit passes, and so does room exactly equal to resident.
    if (const auto room = controlGroupMemoryRoom(); room && *room < resident)
        throw std::bad_alloc();
}

void ensureFreeDescriptors(int count)
{
    // Held open until the count is reached: closed one by one, the same number would be reused and
    // the test would prove nothing.
    std::vector<int> taken;
    int error = 0;
    for (int k = 0; k < count; ++k) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Only a lack of descriptors counts; a system without /dev/null tells nothing.
            error = errno == EMFILE || errno == ENFILE ? errno : 0;
            break;
        }
        taken.push_back(fd);
    }
    // Closed before the throw, so that a failed test leaks none.
    for (const int fd : taken)
        ::close(fd);
    if (error != 0)
        throw FileWriteError(systemMessage(error));
}

void fitToAddressSpaceLimit()
{
    if (!addressSpaceLimited())
        return;
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) != 0)
        return;
    std::size_t stack = 0;
    // Only ever lowers the default: 8 MiB becomes 2 MiB, while 1 MiB stays. It reaches threads
    // created later without a stack size of their own.
    if (::pthread_attr_getstacksize(&defaults, &stack) == 0 && stack > kLimitedThreadStack) {
        ::pthread_attr_setstacksize(&defaults, kLimitedThreadStack);
        ::pthread_setattr_default_np(&defaults);
    }
    ::pthread_attr_destroy(&defaults);
}

} // namespace moravel
