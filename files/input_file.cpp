#include "files/input_file.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "files/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace moravel {

const char *fileKindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

namespace {

[[noreturn]] void refuseKind(mode_t mode) { throw FileReadError(std::string(fileKindName(mode)) + ", not a file"); }

} // namespace

InputFile::InputFile(const std::string &path, const std::atomic<bool> *stop) : m_stop(stop)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer; with it, the
    // open returns at once and the check below refuses the FIFO.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO); its kind says more.
        struct stat status {};
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            refuseKind(status.st_mode);
        throw FileReadError(systemMessage(error));
    }
    if (::fstat(m_fd, &m_status) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileReadError(systemMessage(error));
    }
    if (const auto closed = closedStandardDescriptor(m_status)) {
        ::close(m_fd);
        throw FileReadError(*closed);  // /dev/stdin when standard input was closed
    }
    if (!S_ISREG(m_status.st_mode)) {
        ::close(m_fd);
        refuseKind(m_status.st_mode);
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InputFile::InputFile(InputFile &&other) noexcept : m_fd(other.m_fd), m_status(other.m_status), m_stop(other.m_stop)
{
    other.m_fd = -1;
}

FileIdentity InputFile::identity() const
{
    return {std::uint64_t(m_status.st_dev), std::uint64_t(m_status.st_ino), std::uint64_t(m_status.st_size),
            std::int64_t(m_status.st_ctim.tv_sec) * 1'000'000'000 + m_status.st_ctim.tv_nsec};
}

std::size_t InputFile::readAt(std::uint64_t offset, void *buffer, std::size_t count) const
{
    auto *bytes = static_cast<std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, bytes + done, count - done, off_t(offset + done));
        if (got < 0) {
            // A signal: the stop request it raised ends the read; any other
            // signal lets it go on.
            if (errno == EINTR && !(m_stop && m_stop->load()))
                continue;
            throw FileReadError(systemMessage(errno));
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

std::string InputFile::readWhole(std::size_t limit) const
{
    std::string bytes(limit + 1, '\0');
    bytes.resize(readAt(0, bytes.data(), bytes.size()));
    if (bytes.size() > limit)
        throw FileReadError("larger than " + std::to_string(limit) + " bytes");
    return bytes;
}

} // namespace moravel
