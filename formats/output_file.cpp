#include "formats/output_file.h"

#include "formats/descriptor_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

// The file a name finally stands for, through symbolic links, so that the
// temporary file lies beside it and the rename keeps the links. A name that
// does not exist yet stands for itself.
std::string resolvedName(const std::string &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets: what open(0666) would give under the umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

OutputFile::~OutputFile()
{
    if (m_target.fd >= 0)
        ::close(m_target.fd);
    if (!m_direct && !m_committed && !m_target.path.empty())
        ::unlink(m_target.path.c_str());
}

void OutputFile::open()
{
    struct stat status {};
    const bool exists = ::stat(m_path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        failWith(EISDIR);
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a FIFO: written into, never replaced.
        m_direct = true;
        m_target.fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_target.fd < 0)
            failWith(errno);
        m_target.path = m_path;
        m_target.seekable = ::lseek(m_target.fd, 0, SEEK_CUR) != -1;
        return;
    }

    m_finalName = resolvedName(m_path);
    std::string name = folderOf(m_finalName) + "/." + leafOf(m_finalName) + ".XXXXXX";
    m_target.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_target.fd < 0)
        failWith(errno);
    m_target.path = name;
    m_target.seekable = true;
    m_target.regular = true;
    // The picture keeps the permissions of the file it replaces, or gets a new file's.
    if (::fchmod(m_target.fd, exists ? (status.st_mode & 07777) : newFileMode()) != 0)
        failWith(errno);
}

void OutputFile::commit()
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
        m_committed = true;
        return;
    }
    if (::rename(m_target.path.c_str(), m_finalName.c_str()) != 0)
        failWith(errno);
    m_committed = true;
    // The rename itself reaches the disc with its folder.
    const int folder = ::open(folderOf(m_finalName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace moravel
