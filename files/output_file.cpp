#include "files/output_file.h"

#include "files/descriptor_io.h"
#include "files/held_temporaries.h"
#include "files/standard_descriptors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

[[noreturn]] void failWith(int error) { throw FileWriteError(systemMessage(error)); }

// After the file's name: six characters, the last four of them our mark
// (files/held_temporaries.h).
constexpr const char *kTemporaryTail = ".XXXXXX";

// The mode a new file gets: what open(0666) would give under the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool isRegularFileAt(int folder, const std::string &name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

} // namespace

bool isWrittenDirectly(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

OutputFile::~OutputFile()
{
    // The name goes before the lock, so that no other run sees it free.
    if (!m_direct && !m_committed && !m_target.path.empty())
        ::unlink(m_target.path.c_str());
    if (m_target.fd >= 0)
        ::close(m_target.fd);
    if (m_lock >= 0)
        ::close(m_lock);
}

void OutputFile::open()
{
    struct stat status {};
    const bool exists = ::stat(m_path.c_str(), &status) == 0;
    if (exists)
        if (const auto closed = closedStandardDescriptor(status))
            throw FileWriteError(*closed);  // /dev/stdout when standard output was closed
    if (exists && S_ISDIR(status.st_mode))
        failWith(EISDIR);
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a FIFO: written into, never replaced. A FIFO is
        // waited for until its reader comes or a signal asks to stop.
        m_direct = true;
        m_target.fd = openForWriting(m_path);
        if (m_target.fd < 0)
            failWith(errno);
        m_target.path = m_path;
        m_target.seekable = ::lseek(m_target.fd, 0, SEEK_CUR) != -1;
        return;
    }
    // The file the name stands for; a link to a name not yet written is
    // followed by its text (the system's own links, such as /dev/stdout's,
    // only stand for what exists).
    char resolved[PATH_MAX];
    m_finalName = exists && ::realpath(m_path.c_str(), resolved) ? std::string(resolved) : linkTarget(m_path);
    const std::string folder = folderOf(m_finalName);
    const std::string leaf = leafOf(m_finalName);
    if (leaf.size() > longestName(folder))
        failWith(ENAMETOOLONG);
    std::string prefix = hiddenName(folder, leaf, kTemporaryTail);
    prefix.resize(prefix.size() - 6);  // the random characters' place
    for (const std::string &left : removeLeftFiles(folder, prefix))
        m_leftovers.push_back(folder + "/" + left);
    const HeldFile held = makeHeldFile(folder, prefix);
    m_target.fd = held.fd;
    m_target.path = held.path;
    m_registered.assign(held.path);
    // The writers may close theirs; this one keeps the lock until the end.
    m_lock = ::fcntl(held.fd, F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0)
        failWith(errno);
    m_target.seekable = true;
    m_target.regular = true;
    // The picture keeps the permissions of the file it replaces, or gets a new file's.
    if (::fchmod(m_target.fd, exists ? (status.st_mode & 07777) : newFileMode()) != 0)
        failWith(errno);
}

bool OutputFile::commit(const KeepDecision &keep)
{
    if (m_target.fd < 0)
        failWith(EBADF);
    // Devices and FIFOs may not support fsync; what matters there is that the writes went through.
    if (::fsync(m_target.fd) != 0 && !(m_direct && (errno == EINVAL || errno == EROFS)))
        failWith(errno);
    const int fd = m_target.fd;
    m_target.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        failWith(errno);
    if (m_direct) {
        // The picture has gone out already; there is nothing to put back.
        m_committed = true;
        return !keep || keep();
    }
    const OpenFolder folder(folderOf(m_finalName));
    const std::string temporary = leafOf(m_target.path);
    const std::string leaf = leafOf(m_finalName);
    // The old file, swapped out, bears the temporary name for a moment:
    // under a lock of its own, it is no leftover to another run meanwhile.
    const int old = ::openat(folder.fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old >= 0)
        holdShared(old);
    struct Release {
        int fd;
        ~Release()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } releaseOld{old};
    const Placed placed = putInPlace(folder.fd(), temporary, folder.fd(), leaf);
    if (placed == Placed::Unsupported) {
        // No swap in one step on this file system: the last look comes
        // before the rename, which still replaces the old file in one step.
        if (keep && !keep())
            return false;
        if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), leaf.c_str()) != 0)
            failWith(errno);
    } else if (placed == Placed::Exchanged && !isRegularFileAt(folder.fd(), temporary)) {
        // A folder or a device took the name meanwhile: it is not ours to replace.
        takeBack(placed, folder.fd(), temporary, folder.fd(), leaf);
        failWith(EISDIR);
    } else if (keep && !keep()) {
        takeBack(placed, folder.fd(), temporary, folder.fd(), leaf);
        return false;
    }
    m_committed = true;
    // The old file, now under the temporary name, goes; it stays registered until then.
    if (placed == Placed::Exchanged)
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
    m_registered.forget();
    // The new name reaches the disc with its folder.
    folder.sync();
    return true;
}

} // namespace moravel
