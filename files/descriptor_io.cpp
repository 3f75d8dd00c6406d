#include "files/descriptor_io.h"

#include "files/file_errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moravel {

std::string systemMessage(int error) { return std::strerror(error); }

namespace {

std::atomic<const std::atomic<bool> *> g_stopRequest{nullptr};

// How long a wait goes without a look at the stop request.
constexpr int kPollMilliseconds = 50;

bool stopRequested()
{
    const std::atomic<bool> *stop = g_stopRequest.load(std::memory_order_acquire);
    return stop && stop->load(std::memory_order_relaxed);
}

// Calls write(bytes, size, done) until all of data is written; write returns
// what ::write or ::pwrite returns.
template <typename Write>
void writeWhole(const void *data, std::size_t size, Write write)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::uint64_t done = 0;
    while (size > 0) {
        const ssize_t written = write(bytes, size, done);
        // An interrupted write is not tried again: a signal that interrupts
        // one (a reader that stopped reading) is a request to stop.
        if (written < 0)
            throw FileWriteError(systemMessage(errno));
        bytes += written;
        size -= static_cast<std::size_t>(written);
        done += static_cast<std::uint64_t>(written);
    }
}

// Until the descriptor has room (or an error or hang-up, which the write
// then reports); false with errno EINTR once the stop request is raised.
bool waitForRoom(int fd)
{
    for (;;) {
        if (stopRequested()) {
            errno = EINTR;
            return false;
        }
        pollfd wanted{fd, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, kPollMilliseconds);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

} // namespace

void watchStopRequest(const std::atomic<bool> *stop) { g_stopRequest.store(stop, std::memory_order_release); }

void writeAll(int fd, const void *data, std::size_t size)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        writeWhole(data, size, [fd](const std::uint8_t *bytes, std::size_t count, std::uint64_t) {
            return ::write(fd, bytes, count);
        });
        return;
    }
    // A pipe with room takes PIPE_BUF bytes at once without waiting.
    writeWhole(data, size, [fd](const std::uint8_t *bytes, std::size_t count, std::uint64_t) -> ssize_t {
        if (!waitForRoom(fd))
            return -1;
        return ::write(fd, bytes, std::min<std::size_t>(count, PIPE_BUF));
    });
}

void writeAllAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    writeWhole(data, size, [fd, offset](const std::uint8_t *bytes, std::size_t count, std::uint64_t done) {
        return ::pwrite(fd, bytes, count, static_cast<off_t>(offset + done));
    });
}

void copyWholeFile(int from, int to)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileWriteError(systemMessage(errno));
        if (got == 0)
            return;
        writeAll(to, buffer.data(), std::size_t(got));
        offset += std::uint64_t(got);
    }
}

int openForWriting(const std::string &path)
{
    for (;;) {
        if (stopRequested()) {
            errno = EINTR;
            return -1;
        }
        // Without O_NONBLOCK a FIFO's open waits for a reader inside the call.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno != ENXIO)  // ENXIO: a FIFO that nobody reads yet
            return -1;
        ::poll(nullptr, 0, kPollMilliseconds);
    }
}

} // namespace moravel
