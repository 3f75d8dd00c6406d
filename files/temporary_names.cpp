#include "files/temporary_names.h"

#include "files/folder_entries.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace moravel {

namespace {

// A run has a handful: the output's temporary file or folder, and the
// image library's scratch folder.
constexpr int kSlots = 8;

struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
    int folder = -1;  // a folder's own descriptor, or -1
};
Slot g_slots[kSlots];

// Empties the open folder fd, depth levels at most below it.
bool emptyFolder(int fd, int depth) noexcept
{
    // Entries are read again from the start until a pass removes nothing:
    // removing while reading may make a file system skip some.
    bool removedAny = true;
    bool allGone = true;
    while (removedAny) {
        removedAny = false;
        allGone = true;
        FolderEntries entries(fd);
        while (const char *name = entries.next()) {
            if (::unlinkat(fd, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) {
                allGone = allGone && errno == ENOENT;
                continue;
            }
            // An empty folder goes without a descriptor of its own.
            if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) {
                removedAny = true;
                continue;
            }
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const bool emptied = child >= 0 && depth > 0 && emptyFolder(child, depth - 1);
            if (child >= 0)
                ::close(child);
            if (emptied && ::unlinkat(fd, name, AT_REMOVEDIR) == 0)
                removedAny = true;
            else
                allGone = false;
        }
        if (entries.failed())
            return false;
    }
    return allGone;
}

// Deep enough for a poster's folder (tiles, the viewer's images) and far more.
constexpr int kDepth = 16;

// Removes path; a folder is emptied through `held` when given (its own
// descriptor, opened before), else through one opened now.
bool removePath(const char *path, int held) noexcept
{
    if (::unlink(path) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (::rmdir(path) == 0 || errno == ENOENT)
        return true;
    const int fd = held >= 0 ? held : ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool emptied = emptyFolder(fd, kDepth);
    if (fd != held)
        ::close(fd);
    return emptied && (::rmdir(path) == 0 || errno == ENOENT);
}

} // namespace

TemporaryName::TemporaryName(const std::string &path) { assign(path); }

TemporaryName::~TemporaryName() { forget(); }

void TemporaryName::assign(const std::string &path)
{
    forget();
    if (path.size() >= PATH_MAX)
        return;
    for (int slot = 0; slot < kSlots; ++slot) {
        Slot &s = g_slots[slot];
        if (s.used.load(std::memory_order_acquire))
            continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Published after its text: a handler sees a whole name or none.
        s.used.store(true, std::memory_order_release);
        m_slot = slot;
        return;
    }
}

void TemporaryName::forget()
{
    if (m_slot < 0)
        return;
    Slot &s = g_slots[m_slot];
    s.used.store(false, std::memory_order_release);
    if (s.folder >= 0)
        ::close(s.folder);
    s.folder = -1;
    m_slot = -1;
}

bool TemporaryName::remove()
{
    if (m_slot < 0)
        return false;
    const Slot &s = g_slots[m_slot];
    const bool removed = removePath(s.path, s.folder);
    forget();
    return removed;
}

void removeTemporaryNames() noexcept
{
    const int savedErrno = errno;
    for (Slot &slot : g_slots)
        if (slot.used.load(std::memory_order_acquire))
            removePath(slot.path, slot.folder);
    errno = savedErrno;
}

bool temporaryNamesLeft() noexcept
{
    for (const Slot &slot : g_slots)
        if (slot.used.load(std::memory_order_acquire))
            return true;
    return false;
}

bool removeFolderTree(const char *path) noexcept { return removePath(path, -1); }

} // namespace moravel
