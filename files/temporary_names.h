#pragma once

// The temporary files and folders of a run, known to the one function that
// removes them when the program must end at once: a second Ctrl-C, a
// crash. Their owners (OutputFile, DeepZoomOutput, ScratchFolder) remove
// them as usual on every other way out; a name is registered here while it
// exists and forgotten once its owner has removed it or moved it into place.
//
// removeTemporaryNames() makes system calls only (no allocation, no lock),
// so a signal handler may call it; it removes folders with everything in
// them. Registering is for one thread at a time (the program's main one).

#include <string>

namespace moravel {

class TemporaryName {
public:
    TemporaryName() = default;
    // Registers path (a file, or a folder with everything in it). A path
    // too long for the table, or a table full, is simply not registered:
    // the owner still removes it on its usual ways out.
    explicit TemporaryName(const std::string &path);
    ~TemporaryName();  // forgets the name; the owner has dealt with it
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    // Forgets it now, or registers another name in its place.
    void forget();
    void assign(const std::string &path);

    // Removes it now (a folder with all it holds) and forgets it: false
    // when something stayed. A folder is held open from assign() on, so
    // that it can be emptied even when no descriptor is left to open it.
    bool remove();

    // Leaves the name registered after this object is gone: removed only
    // by removeTemporaryNames(), as the program ends.
    void leaveRegistered() { m_slot = -1; }

private:
    int m_slot = -1;
};

// Removes every registered name now, folders with all they hold. Safe in
// a signal handler; returns without a word when something cannot be removed.
void removeTemporaryNames() noexcept;

// Whether any name is registered still.
bool temporaryNamesLeft() noexcept;

// Removes a file, or a folder and everything in it, with system calls
// alone (the same walk as above): false when something stayed. Needs a
// descriptor per level of depth, except for empty folders.
bool removeFolderTree(const char *path) noexcept;

} // namespace moravel
