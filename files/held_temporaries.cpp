#include "files/held_temporaries.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "files/folder_entries.h"
#include "files/temporary_names.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

// Tries before a name is given up: each lost one was taken by a remover at
// the same moment, or is another run's (3844 names a prefix).
constexpr int kTries = 1000;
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

constexpr std::string_view kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kChosen = 2;  // of the six: at random; the other four are their mark

// The four characters that mark a temporary file as ours: FNV-1a of the
// prefix and the two chosen ones, in the same 62 characters, the same on
// every machine (a part killed on one node is found by its retry on another).
std::string markOf(std::string_view prefix, std::string_view chosen)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::string_view part : {prefix, chosen})
        for (const char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    std::string mark;
    for (std::size_t i = kChosen; i < kRandomCharacters; ++i, hash /= kCharacters.size())
        mark += kCharacters[hash % kCharacters.size()];
    return mark;
}

// A name of a temporary file of ours: the prefix, then six characters of
// which the last four are the mark of the first two.
bool isMarkedPart(std::string_view prefix, std::string_view part)
{
    return isRandomPart(part) && part.substr(kChosen) == markOf(prefix, part.substr(0, kChosen));
}

// Two characters at random, from the system's source.
std::string chosenAtRandom()
{
    unsigned char bytes[kChosen];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        for (std::size_t i = 0; i < kChosen; ++i)
            bytes[i] = static_cast<unsigned char>(std::rand());
    std::string chosen;
    for (const unsigned char b : bytes)
        chosen += kCharacters[b % kCharacters.size()];
    return chosen;
}

// The names in folder that are prefix and six characters for which isPart holds.
template <typename IsPart>
std::vector<std::string> candidates(int dirFd, const std::string &prefix, IsPart isPart)
{
    std::vector<std::string> names;
    FolderEntries entries(dirFd);
    while (const char *name = entries.next()) {
        const std::string_view text(name);
        if (text.starts_with(prefix) && isPart(text.substr(prefix.size())))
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
    // Without its lock file it is not ours, or not ready yet (a live
    // maker's, or one of an earlier version that made none): left alone.
    const int lock = ::openat(held, kLockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool removed = false;
    if (lock >= 0 && lockAlone(lock) && stillNamed(held, kLockFileName, lock) && stillNamed(dirFd, name.c_str(), held))
        removed = removeFolderTree((folder + "/" + name).c_str());
    if (lock >= 0)
        ::close(lock);
    ::close(held);
    return removed;
}

template <typename IsPart, typename RemoveIfLeft>
std::vector<std::string> removeLeft(const std::string &folder, const std::string &prefix, IsPart isPart,
                                    RemoveIfLeft removeIfLeft)
{
    std::vector<std::string> removed;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    for (const std::string &name : candidates(dirFd, prefix, isPart))
        if (removeIfLeft(dirFd, name))
            removed.push_back(name);
    ::close(dirFd);
    return removed;
}

} // namespace

HeldFile makeHeldFile(const std::string &folder, const std::string &prefix)
{
    for (int tries = 0; tries < kTries; ++tries) {
        const std::string chosen = chosenAtRandom();
        const std::string path = folder + "/" + prefix + chosen + markOf(prefix, chosen);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;  // another run's, live or left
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
    const auto marked = [&prefix](std::string_view part) { return isMarkedPart(prefix, part); };
    return removeLeft(folder, prefix, marked, removeIfLeftFile);
}

std::vector<std::string> removeLeftFolders(const std::string &folder, const std::string &prefix)
{
    return removeLeft(folder, prefix, isRandomPart, [&folder](int dirFd, const std::string &name) {
        return removeIfLeftFolder(dirFd, folder, name);
    });
}

void holdShared(int fd) { ::flock(fd, LOCK_SH | LOCK_NB); }

} // namespace moravel
