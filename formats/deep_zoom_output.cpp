#include "formats/deep_zoom_output.h"

#include "files/descriptor_io.h"
#include "files/held_temporaries.h"
#include "formats/picture_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace moravel {

namespace {

[[noreturn]] void failWith(int error) { throw PictureWriteError(systemMessage(error)); }

std::string withoutDziExtension(const std::string &fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Everything written in the folder's file system on disc before the renames.
void syncFileSystemOf(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failWith(errno);
    const bool synced = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        failWith(error);
}

// One entry of the poster on its way: the temporary one and its place.
struct Move {
    std::string from;  // in the temporary folder
    std::string to;    // in DIR
    Placed placed = Placed::Unsupported;
    bool asideToo = false;  // without swaps: the old one was moved aside to "old-" + from
};

// Puts the move's entry in place; where the file system cannot swap, the
// old entry steps aside into the temporary folder first.
void carryOut(Move &move, int temporary, int directory)
{
    move.placed = putInPlace(temporary, move.from, directory, move.to);
    if (move.placed != Placed::Unsupported)
        return;
    const std::string aside = "old-" + move.from;
    if (::renameat(directory, move.to.c_str(), temporary, aside.c_str()) == 0)
        move.asideToo = true;
    else if (errno != ENOENT)
        failWith(errno);
    if (::renameat(temporary, move.from.c_str(), directory, move.to.c_str()) != 0) {
        const int error = errno;
        if (move.asideToo)
            ::renameat(temporary, aside.c_str(), directory, move.to.c_str());
        failWith(error);
    }
}

void takeBack(const Move &move, int temporary, int directory) noexcept
{
    if (move.placed != Placed::Unsupported) {
        moravel::takeBack(move.placed, temporary, move.from, directory, move.to);
        return;
    }
    ::renameat(directory, move.to.c_str(), temporary, move.from.c_str());
    if (move.asideToo)
        ::renameat(temporary, ("old-" + move.from).c_str(), directory, move.to.c_str());
}

} // namespace

std::string viewerPagePathFor(const std::string &dziPath) { return withoutDziExtension(dziPath) + ".html"; }

DeepZoomOutput::DeepZoomOutput(std::string dziPath, ForeignCheck foreign) : m_foreign(std::move(foreign))
{
    // Through a link the poster goes where the descriptor it names is, as
    // a file goes to its link's target; the folders of both are what the
    // user named, so that is what messages show.
    const std::string descriptor = linkTarget(dziPath);
    const bool inFolder = descriptor.find('/') != std::string::npos;
    m_directory = folderOf(descriptor);
    m_shownDirectory = inFolder ? (m_directory == "/" ? "/" : m_directory + "/") : "";
    m_descriptorLeaf = leafOf(descriptor);
    m_name = withoutDziExtension(m_descriptorLeaf);
}

DeepZoomOutput::~DeepZoomOutput()
{
    if (!m_folder.empty() && !m_registered.remove())
        removeFolderTree(m_folder.c_str());
    if (m_lock >= 0)
        ::close(m_lock);
}

void DeepZoomOutput::open()
{
    const std::size_t longest = longestName(m_directory);
    for (const std::string &entry : {m_descriptorLeaf, m_name + ".html", m_name + "_files"})
        if (entry.size() > longest)
            failWith(ENAMETOOLONG);
    if (m_foreign) {
        if (auto reason = m_foreign(m_directory, m_shownDirectory, m_name))
            throw PictureWriteError(*reason);
    }
    std::string prefix = hiddenName(m_directory, m_name, ".dzi-XXXXXX");
    prefix.resize(prefix.size() - 6);  // the random characters' place
    for (const std::string &left : removeLeftFolders(m_directory, prefix))
        m_leftovers.push_back(m_shownDirectory + left);
    const HeldFolder held = makeHeldFolder(m_directory, prefix);
    m_folder = held.path;
    m_lock = held.lockFd;
    m_registered.assign(m_folder);
}

bool DeepZoomOutput::commit(const KeepDecision &keep)
{
    syncFileSystemOf(m_folder);
    // The poster there may have changed during a long render.
    if (m_foreign) {
        if (auto reason = m_foreign(m_directory, m_shownDirectory, m_name))
            throw PictureWriteError(*reason);
    }
    const OpenFolder temporary(m_folder);
    const OpenFolder directory(m_directory);
    const std::string entry = kEntryName;
    // The tiles first and the descriptor last, so that a viewer that
    // follows the descriptor finds its tiles.
    std::vector<Move> moves = {{entry + "_files", m_name + "_files"},
                               {entry + ".html", m_name + ".html"},
                               {entry + ".dzi", m_descriptorLeaf}};
    std::size_t done = 0;
    const auto takeBackAll = [&] {
        while (done > 0)
            takeBack(moves[--done], temporary.fd(), directory.fd());
    };
    try {
        for (; done < moves.size(); ++done)
            carryOut(moves[done], temporary.fd(), directory.fd());
    } catch (const PictureWriteError &) {
        takeBackAll();
        throw;
    }
    if (keep && !keep()) {
        takeBackAll();
        return false;
    }
    directory.sync();
    // What the temporary folder holds now is the old poster: it goes with the folder.
    if (!m_registered.remove())
        removeFolderTree(m_folder.c_str());
    m_folder.clear();
    ::close(m_lock);
    m_lock = -1;
    return true;
}

} // namespace moravel
