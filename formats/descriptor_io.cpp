#include "formats/descriptor_io.h"

#include "formats/picture_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace moravel {

std::string systemMessage(int error) { return std::strerror(error); }

void writeAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PictureWriteError(systemMessage(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeAllAt(int fd, const void *data, std::size_t size, std::uint64_t offset)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PictureWriteError(systemMessage(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

} // namespace moravel
