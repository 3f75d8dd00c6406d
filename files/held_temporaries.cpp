#include "files/held_temporaries.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "files/folder_entries.h"
#include "files/temporary_names.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

// Tries before a name is given up: each lost one was taken by a remover at
// the same moment, or by another maker's random name.
constexpr int kTries = 100;
constexpr std::size_t kRandomCharacters = 6;

[[noreturn]] void failWith(int error) { throw FileWriteError(systemMessage(error)); }

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name, in the folder open as dirFd, still leads to the open file fd.
bool stillNamed(int dirFd, const char *name, int fd)
{
    struct stat named {}, held {};
    return ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0
           && sameFile(named, held) && held.st_nlink > 0;
}

bool lockAlone(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// mkstemp's six characters.
bool isRandomPart(std::string_view text)
{
    if (text.size() != kRandomCharacters)
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The names in folder that are prefix and six random characters.
std::vector<std::string> candidates(int dirFd, const std::string &prefix)
{
    std::vector<std::string> names;
    FolderEntries entries(dirFd);
    while (const char *name = entries.next()) {
        const std::string_view text(name);
        if (text.starts_with(prefix) && isRandomPart(text.substr(prefix.size())))
            names.emplace_back(text);
    }
    return names;
}

bool ownedByUs(const struct stat &status) { return status.st_uid == ::geteuid(); }

// A left file: ours, unlocked, removed under its lock.
bool removeIfLeftFile(int dirFd, const std::string &name)
{
    struct stat status {};
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
        || !ownedByUs(status))
        return false;
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool removed = lockAlone(fd) && stillNamed(dirFd, name.c_str(), fd)
                         && ::unlinkat(dirFd, name.c_str(), 0) == 0;
    ::close(fd);  // the lock with it
    return removed;
}

// A left folder: ours by its lock file, unlocked, removed with all it holds
// while its lock is held.
bool removeIfLeftFolder(int dirFd, const std::string &folder, const std::string &name)
{
    struct stat status {};
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)
        || !ownedByUs(status))
        return false;
    const int held = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return false;
    // Without its lock file it is not ours, or not ready yet: left alone.
    const int lock = ::openat(held, kLockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool removed = false;
    if (lock >= 0 && lockAlone(lock) && stillNamed(held, kLockFileName, lock) && stillNamed(dirFd, name.c_str(), held))
        removed = removeFolderTree((folder + "/" + name).c_str());
    if (lock >= 0)
        ::close(lock);
    ::close(held);
    return removed;
}

template <typename RemoveIfLeft>
std::vector<std::string> removeLeft(const std::string &folder, const std::string &prefix, RemoveIfLeft removeIfLeft)
{
    std::vector<std::string> removed;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    for (const std::string &name : candidates(dirFd, prefix))
        if (removeIfLeft(dirFd, name))
            removed.push_back(name);
    ::close(dirFd);
    return removed;
}

} // namespace

HeldFile makeHeldFile(const std::string &folder, const std::string &prefix)
{
    for (int tries = 0; tries < kTries; ++tries) {
        std::string path = folder + "/" + prefix + std::string(kRandomCharacters, 'X');
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            failWith(errno);
        // A remover that found the new name first holds its lock, or has
        // already taken the name: another name then.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat named {}, made {};
        if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &made) != 0 || !sameFile(named, made)) {
            ::close(fd);
            continue;
        }
        return {fd, path};
    }
    failWith(EEXIST);
}

HeldFolder makeHeldFolder(const std::string &folder, const std::string &prefix)
{
    for (int tries = 0; tries < kTries; ++tries) {
        std::string path = folder + "/" + prefix + std::string(kRandomCharacters, 'X');
        if (!::mkdtemp(path.data()))
            failWith(errno);
        const int held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0)
            failWith(errno);
        const int lock = ::openat(held, kLockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0) {
            const int error = errno;
            ::close(held);
            if (error == ENOENT)
                continue;  // taken by a remover: another name
            ::rmdir(path.c_str());
            failWith(error);
        }
        const bool lost = ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        const bool ours = !lost && stillNamed(held, kLockFileName, lock);
        ::close(held);
        if (ours)
            return {lock, path};
        ::close(lock);
    }
    failWith(EEXIST);
}

std::vector<std::string> removeLeftFiles(const std::string &folder, const std::string &prefix)
{
    return removeLeft(folder, prefix, removeIfLeftFile);
}

std::vector<std::string> removeLeftFolders(const std::string &folder, const std::string &prefix)
{
    return removeLeft(folder, prefix, [&folder](int dirFd, const std::string &name) {
        return removeIfLeftFolder(dirFd, folder, name);
    });
}

void holdShared(int fd) { ::flock(fd, LOCK_SH | LOCK_NB); }

} // namespace moravel
