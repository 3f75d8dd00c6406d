#pragma once

// A folder of the run's own for the temporary files of the image library
// (libvips keeps a TIFF's reduced levels there until the end): made in
// TMPDIR (or /tmp) before the library starts, TMPDIR pointed at it from
// then on, and removed with everything in it on every way out - a signal
// included (files/temporary_names.h) - so that a stopped run leaves
// nothing of libvips's behind. TMPDIR still points at it once it is gone,
// so that nothing the library makes late lands anywhere; the next scratch
// folder of the same process is made where the user's TMPDIR says. Making it is also the check that
// TMPDIR is a folder where files can be made at all, before the library is
// asked for anything; ensureRoom() checks that its file system has the
// room a picture needs. It is held under a lock while the run lives
// (files/held_temporaries.h): one that a run which did not end left is
// removed by the next run that makes one in the same TMPDIR.

#include "files/temporary_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moravel {

// What a writer keeps in the folder while it writes a picture, at most
// (each picture format tells its own).
struct TemporaryFiles {
    std::uint64_t total = 0;    // all of them at once
    std::uint64_t largest = 0;  // the largest one, for a file size limit
};

class ScratchFolder {
public:
    // Throws FileWriteError: "the temporary folder '/x' (TMPDIR) cannot
    // be used: No such file or directory".
    ScratchFolder();
    ~ScratchFolder();  // removes it with what it holds
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return m_path; }

    // A save the library could not finish (an interrupted or failed run)
    // may still make files here: the folder then outlives this object and
    // goes as the program ends, with the library's threads held still
    // (removeTemporaryNames), so that nothing is made after it is gone.
    void keepUntilTheEnd() { m_keepUntilTheEnd = true; }

    // What the constructor removed from TMPDIR that runs which did not end
    // had left (folders of ours whose lock is free): their paths.
    const std::vector<std::string> &leftovers() const { return m_leftovers; }

    // Throws FileWriteError when its file system has less room than the
    // files need, or when the largest would pass the process's file size
    // limit (ulimit -f): the library would fail inside its save, which
    // libvips 8.14 does not survive with a pyramid.
    void ensureRoom(const TemporaryFiles &files) const;

private:
    std::string m_shown;  // the folder as the user named it, for messages
    std::optional<std::string> m_previous;  // the user's TMPDIR, if set
    std::string m_path;
    TemporaryName m_registered;
    int m_lock = -1;  // its lock file, held while the run lives
    bool m_keepUntilTheEnd = false;
    std::vector<std::string> m_leftovers;
};

} // namespace moravel
