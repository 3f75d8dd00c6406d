#include "files/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace moravel {

namespace {

struct StandIn {
    bool closed = false;
    dev_t device = 0;
    ino_t inode = 0;
};
StandIn g_standIns[3];

const char *const kNames[3] = {"standard input", "standard output", "standard error"};

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// A pipe of its own whose other end is gone: standard input gets its write
// end (a read fails), output and error its read end (a write fails). Both
// ends are moved above 2 first, since the pipe may take free numbers below.
void putStandIn(int fd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const int high[2] = {::fcntl(ends[0], F_DUPFD_CLOEXEC, 3), ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3)};
    ::close(ends[0]);
    ::close(ends[1]);
    const int kept = fd == STDIN_FILENO ? high[1] : high[0];
    struct stat status {};
    if (kept >= 0 && ::dup2(kept, fd) == fd && ::fstat(fd, &status) == 0)
        g_standIns[fd] = {true, status.st_dev, status.st_ino};
    for (const int end : high)
        if (end >= 0)
            ::close(end);
}

} // namespace

void guardStandardDescriptors()
{
    bool closed[3];
    for (int fd = 0; fd < 3; ++fd)
        closed[fd] = isClosed(fd);
    for (int fd = 0; fd < 3; ++fd)
        if (closed[fd])
            putStandIn(fd);
}

bool closedAtStart(int fd) { return fd >= 0 && fd < 3 && g_standIns[fd].closed; }

std::string closedStandardMessage(int fd) { return std::string(kNames[fd]) + " is closed"; }

std::optional<std::string> closedStandardDescriptor(const struct stat &status)
{
    for (int fd = 0; fd < 3; ++fd)
        if (g_standIns[fd].closed && g_standIns[fd].device == status.st_dev && g_standIns[fd].inode == status.st_ino)
            return closedStandardMessage(fd);
    return std::nullopt;
}

} // namespace moravel
