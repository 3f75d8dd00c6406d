#include "formats/deep_zoom_output.h"

#include "formats/picture_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace moravel {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwSystemError() { throw PictureWriteError(std::strerror(errno)); }

std::string withoutDziExtension(const std::string &fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Everything written in the folder's file system on disc before the renames.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwSystemError();
    const bool synced = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) {
        errno = error;
        throwSystemError();
    }
}

} // namespace

std::string viewerPagePathFor(const std::string &dziPath) { return withoutDziExtension(dziPath) + ".html"; }

DeepZoomOutput::DeepZoomOutput(std::string dziPath)
{
    const fs::path path(dziPath);
    m_directory = path.has_parent_path() ? path.parent_path().string() : ".";
    m_name = withoutDziExtension(path.filename().string());
}

DeepZoomOutput::~DeepZoomOutput()
{
    if (m_folder.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

void DeepZoomOutput::open()
{
    std::string pattern = m_directory + "/." + m_name + ".dzi-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throwSystemError();
    m_folder = pattern;
}

void DeepZoomOutput::moveIntoPlace(const std::string &entry)
{
    const std::string from = m_folder + "/" + entry;
    const std::string to = m_directory + "/" + entry;
    // A folder cannot be renamed over one that is not empty: the old one
    // steps aside into the temporary folder, which takes it away at the end.
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(to, error))) {
        const std::string aside = m_folder + "/old-" + entry;
        if (::rename(to.c_str(), aside.c_str()) != 0)
            throwSystemError();
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int renameError = errno;
            ::rename(aside.c_str(), to.c_str());
            errno = renameError;
            throwSystemError();
        }
        return;
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwSystemError();
}

void DeepZoomOutput::commit()
{
    syncFolder(m_folder);
    moveIntoPlace(m_name + "_files");
    moveIntoPlace(m_name + ".html");
    moveIntoPlace(m_name + ".dzi");
}

} // namespace moravel
