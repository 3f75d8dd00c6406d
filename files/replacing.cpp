/*
 * Works out the names a replacement needs and swaps it in with a single rename. linkTarget follows
 * a path to the name to be written, folderOf and leafOf split it, and hiddenName builds a
 * temporary name in that folder. putInPlace tells how the swap went, and takeBack needs that same
 * answer to reverse it. System errors become FileWriteError through failWith, except in takeBack,
 * which stays silent.
 */
#include "files/replacing.h"

#include "files/descriptor_io.h"
#include "files/file_errors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel {

namespace {

[[noreturn]] void failWith(int error) { throw FileWriteError(systemMessage(error)); }

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

// UTF-8 continuation bytes have the form 10xxxxxx: 0xC3 starts a character, 0xA9 does not.
bool startsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

} // namespace

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/x" the slash is at 0, and an empty folder name would not mean the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string linkTarget(const std::string &path)
{
    std::string name = path;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return name;  // the name itself, or one to be written (a missing folder is reported when it is)
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0)
            failWith(errno);
        // readlink writes no ending zero, so the length bounds the text.
        const std::string to(target, std::size_t(length));
        // A link /a/b to c gives /a/c; a bare link name has no folder to prepend.
        name = to.starts_with('/') || name.find('/') == std::string::npos ? to : folderOf(name) + "/" + to;
    }
    failWith(ELOOP);
}

std::size_t longestName(const std::string &folder)
{
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on an error and also when there is no limit.
    return longest > 0 ? std::size_t(longest) : std::size_t(NAME_MAX);
}

std::string hiddenName(const std::string &folder, const std::string &leaf, const std::string &tail)
{
    const std::size_t longest = longestName(folder);
    std::string kept = leaf;
    if (1 + kept.size() + tail.size() > longest) {
        // With a limit of 255 and a tail of 7 bytes, 247 bytes of the leaf stay, one being kept
        // for the dot.
        std::size_t length = longest > tail.size() + 1 ? longest - tail.size() - 1 : 0;
        // kept[length] is the first byte cut off; stepping back until it starts a character leaves
        // no half character.
        while (length > 0 && !startsCharacter(static_cast<unsigned char>(kept[length])))
            --length;
        kept.resize(length);
    }
    return "." + kept + tail;
}

Placed putInPlace(int fromFolder, const std::string &from, int toFolder, const std::string &to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::New;
    if (errno == EEXIST) {
        if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) == 0)
            return Placed::Exchanged;
    }
    // errno is from whichever rename failed last, so a refused exchange counts here too.
    if (errno == EINVAL || errno == ENOSYS)
        return Placed::Unsupported;
    failWith(errno);
}

void takeBack(Placed placed, int fromFolder, const std::string &from, int toFolder, const std::string &to) noexcept
{
    const int saved = errno;
    // The names are passed the other way round, and NOREPLACE spares whatever has taken the old
    // name since. An exchange undoes itself when repeated as it was.
    if (placed == Placed::New)
        ::renameat2(toFolder, to.c_str(), fromFolder, from.c_str(), RENAME_NOREPLACE);
    else if (placed == Placed::Exchanged)
        ::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE);
    errno = saved;
}

OpenFolder::OpenFolder(const std::string &path) : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd < 0)
        failWith(errno);
}

OpenFolder::~OpenFolder() { ::close(m_fd); }

void OpenFolder::sync() const
{
    // Some file systems cannot sync a folder; what matters there is that the renames happened.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        failWith(errno);
}

} // namespace moravel
