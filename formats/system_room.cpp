/*
 * Asks the system whether address space, memory and file descriptors suffice, and turns a shortage
 * into an exception. ensureMemoryRoom tries a mapping and reads the control groups' limits,
 * ensureFreeDescriptors opens files on trial, and fitToAddressSpaceLimit lowers the process's own
 * demand instead. Nothing stays reserved, so an answer holds only for the moment it is given. A
 * limit that cannot be read counts as none.
 */
#include "formats/system_room.h"

#include "formats/descriptor_io.h"
#include "formats/picture_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace moravel {

namespace {

bool addressSpaceLimited()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Whether `bytes` more of address space can be mapped: a reservation that
// takes no memory, counted against RLIMIT_AS as every mapping is.
bool addressSpaceFits(std::uint64_t bytes)
{
    // mmap refuses a length of 0, so a request for nothing is answered first.
    if (bytes == 0 || !addressSpaceLimited())
        return true;
    void *reserved = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    ::munmap(reserved, bytes);
    return true;
}

// None for anything but a plain number, such as the word max that v2 writes for no limit. Nineteen
// digits at most cannot overflow stoull: 9999999999999999999 is below 2^64.
std::optional<std::uint64_t> numberIn(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos
        || word.size() > 19)
        return std::nullopt;
    return std::stoull(word);
}

// The least room over a group's folder and those above it, up to root.
std::optional<std::uint64_t> leastRoom(const std::string &root, std::string group, const char *limitFile,
                                       const char *useFile)
{
    std::optional<std::uint64_t> least;
    // From /a/b the folders read are root/a/b, root/a and root itself, as a limit on a group above
    // binds the process too.
    for (;;) {
        const std::string folder = root + (group == "/" ? "" : group);
        const auto limit = numberIn(folder + "/" + limitFile);
        const auto use = numberIn(folder + "/" + useFile);
        // v1 writes "no limit" as a number near 2^63.
        if (limit && use && *limit < (std::uint64_t(1) << 62)) {
            // Use can exceed the limit, and the unsigned difference would then wrap to a huge
            // room.
            const std::uint64_t room = *limit > *use ? *limit - *use : 0;
            least = least ? std::min(*least, room) : room;
        }
        if (group == "/" || group.empty())
            return least;
        const std::size_t slash = group.rfind('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
}

} // namespace

std::optional<std::uint64_t> controlGroupMemoryRoom(const std::string &processGroups, const std::string &groupsRoot)
{
    std::ifstream in(processGroups);
    std::optional<std::uint64_t> least;
    const auto take = [&least](std::optional<std::uint64_t> room) {
        if (room)
            least = least ? std::min(*least, *room) : *room;
    };
    std::string line;
    while (std::getline(in, line)) {
        // "ID:CONTROLLERS:PATH": v2 has ID 0 and no controllers, v1 names "memory".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        // From a path without a leading slash, leastRoom would never arrive at "/" and its climb
        // would not end.
        if (group.empty() || group[0] != '/')
            continue;
        // With commas put round the v1 list, only a whole entry matches: cpu,memory does, a longer
        // name containing memory does not.
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            take(leastRoom(groupsRoot, group, "memory.max", "memory.current"));
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            take(leastRoom(groupsRoot + "/memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return least;
}

void ensureMemoryRoom(std::uint64_t addressSpace, std::uint64_t resident)
{
    if (!addressSpaceFits(addressSpace))
        throw std::bad_alloc();
    if (const auto room = controlGroupMemoryRoom(); room && *room < resident)
        throw std::bad_alloc();
}

void ensureFreeDescriptors(int count)
{
    // All are held open together, as opening and closing one at a time would only show that one is
    // free.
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
    for (const int fd : taken)
        ::close(fd);
    // Thrown after the closes, with the errno saved in error before they could change it.
    if (error != 0)
        throw PictureWriteError(systemMessage(error));
}

// RLIMIT_AS counts reservations, and malloc arenas and thread stacks reserve more than they use.
// The new stack size holds only for threads started afterwards.
void fitToAddressSpaceLimit()
{
    if (!addressSpaceLimited())
        return;
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) != 0)
        return;
    std::size_t stack = 0;
    // A default that is already smaller is kept.
    if (::pthread_attr_getstacksize(&defaults, &stack) == 0 && stack > kLimitedThreadStack) {
        ::pthread_attr_setstacksize(&defaults, kLimitedThreadStack);
        ::pthread_setattr_default_np(&defaults);
    }
    ::pthread_attr_destroy(&defaults);
}

} // namespace moravel
