#include "formats/descriptor_io.h"

#include "formats/picture_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace moravel {

std::string systemMessage(int error) { return std::strerror(error); }

namespace {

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
            throw PictureWriteError(systemMessage(errno));
        bytes += written;
        size -= static_cast<std::size_t>(written);
        done += static_cast<std::uint64_t>(written);
    }
}

} // namespace

void writeAll(int fd, const void *data, std::size_t size)
{
    writeWhole(data, size, [fd](const std::uint8_t *bytes, std::size_t count, std::uint64_t) {
        return ::write(fd, bytes, count);
    });
}

void writeAllAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    writeWhole(data, size, [fd, offset](const std::uint8_t *bytes, std::size_t count, std::uint64_t done) {
        return ::pwrite(fd, bytes, count, static_cast<off_t>(offset + done));
    });
}

} // namespace moravel
