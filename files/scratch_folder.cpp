#include "files/scratch_folder.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"
#include "files/held_temporaries.h"
#include "view/single_quoted.h"

#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace moravel {

namespace {

constexpr const char *kVariable = "TMPDIR";
constexpr const char *kPrefix = "moravel-";  // and six random characters

// TMPDIR as the user set it (none: not set), while it points at a scratch
// folder of ours, which may be gone already (see the destructor).
std::optional<std::string> g_usersTemporaryFolder;
std::string g_ours;

} // namespace

ScratchFolder::ScratchFolder()
{
    const char *base = std::getenv(kVariable);
    if (base && !g_ours.empty() && base == g_ours)
        m_previous = g_usersTemporaryFolder;
    else if (base && *base)
        m_previous = base;
    const std::string folder = m_previous.value_or("/tmp");
    m_shown = "the temporary folder " + singleQuotedName(folder) + (m_previous ? " (TMPDIR)" : "");
    for (const std::string &left : removeLeftFolders(folder, kPrefix))
        m_leftovers.push_back(folder + "/" + left);
    try {
        const HeldFolder held = makeHeldFolder(folder, kPrefix);
        m_path = held.path;
        m_lock = held.lockFd;
    } catch (const FileWriteError &error) {
        throw FileWriteError(m_shown + " cannot be used: " + error.what());
    }
    m_registered.assign(m_path);
    // Read by libvips whenever it makes a temporary file; set while only
    // this thread runs, before the library starts its own.
    ::setenv(kVariable, m_path.c_str(), 1);
    g_ours = m_path;
    g_usersTemporaryFolder = m_previous;
}

ScratchFolder::~ScratchFolder()
{
    // TMPDIR keeps pointing here: a save that the library still finishes
    // after an interrupted run (it cannot be called off) then makes no file
    // at all, where the user's TMPDIR would keep it for good; and no
    // thread of the library reads the variable while it changes.
    if (m_keepUntilTheEnd) {
        m_registered.leaveRegistered();
        return;  // its lock with it, to the end
    }
    if (!m_registered.remove())
        removeFolderTree(m_path.c_str());
    if (m_lock >= 0)
        ::close(m_lock);
}

void ScratchFolder::ensureRoom(const TemporaryFiles &files) const
{
    struct statvfs status {};
    if (::statvfs(m_path.c_str(), &status) != 0)
        throw FileWriteError(m_shown + " cannot be used: " + systemMessage(errno));
    const std::uint64_t free = std::uint64_t(status.f_bavail) * std::uint64_t(status.f_frsize);
    if (free < files.total)
        throw FileWriteError(m_shown + " has " + std::to_string(free) + " bytes free, and the picture's "
                                + "temporary files need up to " + std::to_string(files.total) + ": "
                                + systemMessage(ENOSPC));
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && files.largest > limit.rlim_cur)
        throw FileWriteError("a temporary file of the picture in " + m_shown + " would hold up to "
                                + std::to_string(files.largest) + " bytes, more than the file size limit (ulimit -f) of "
                                + std::to_string(limit.rlim_cur) + " bytes: " + systemMessage(EFBIG));
}

} // namespace moravel
