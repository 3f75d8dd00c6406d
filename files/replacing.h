#pragma once

// How a new picture takes the place of an old one: names, links and the
// one step that swaps them, for OutputFile and DeepZoomOutput.

#include <functional>
#include <string>

namespace moravel {

// Asked once the new picture holds its name while the old one can still be
// put back: true keeps the new one. The program's stop request decides it,
// so that a signal before this moment means no file and the old one intact.
using KeepDecision = std::function<bool()>;

// The name a path finally stands for through symbolic links, each relative
// one read from the folder of its link; also when the last link points to
// a name not yet written. Throws FileWriteError on a loop of links.
std::string linkTarget(const std::string &path);

std::string folderOf(const std::string &path);  // "." for a bare name
std::string leafOf(const std::string &path);

// The longest name the folder's file system takes (255 on the usual ones).
std::size_t longestName(const std::string &folder);

// A hidden temporary name for leaf in folder: "." + leaf + tail, the leaf
// cut short (at the start of a character) when the whole would be too long.
std::string hiddenName(const std::string &folder, const std::string &leaf, const std::string &tail);

// What putInPlace did.
enum class Placed {
    New,          // there was nothing under the name
    Exchanged,    // the old entry now has the temporary name
    Unsupported,  // the file system cannot do it in one step: nothing done
};

// Moves fromFolder/from to toFolder/to in one step: renamed when nothing is
// there, exchanged with what is there otherwise. Throws FileWriteError
// with the system's reason.
Placed putInPlace(int fromFolder, const std::string &from, int toFolder, const std::string &to);

// Undoes putInPlace (noexcept: a rollback says nothing more than the error before it).
void takeBack(Placed placed, int fromFolder, const std::string &from, int toFolder, const std::string &to) noexcept;

// An open folder, closed at the end. Throws FileWriteError.
class OpenFolder {
public:
    explicit OpenFolder(const std::string &path);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    int fd() const { return m_fd; }
    // Its entries' names and moves on disc (fsync of the folder).
    void sync() const;

private:
    int m_fd;
};

} // namespace moravel
