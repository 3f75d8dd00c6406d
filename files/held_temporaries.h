#pragma once

// The temporary files and folders of a run are held under a lock (flock)
// for as long as the run lives, so that what a run that never ended left
// (kill -9, the out-of-memory killer, a time limit, a machine that went
// down) can be told from what a live run is writing: the lock goes with
// the last process that held it. A later run removes the first and never
// touches the second.
//
// What is ours: a name made of the prefix its owner uses and six
// characters, owned by this user, of the kind its owner makes. A temporary
// file is locked itself, and marked by its name: two of the six characters
// are chosen at random and the other four follow from them and the prefix,
// so that a user's file of the same form (".poster.png.backup") is taken
// for ours by a chance of one in 62^4 (14.8 million). A temporary folder is
// locked and marked by our lock file inside (kLockFileName). Anything else
// is left alone - a folder of our name without the lock file too, even an
// empty one, which may be a live maker's or an earlier version's - and so
// is everything on a file system where flock does not work (nothing can be
// told there).
//
// Making one and removing a left one cannot take each other's: each takes
// the lock before it goes on and then checks that the name still leads to
// what it locked, so a maker that lost its new name to a remover makes
// another.

#include <string>
#include <vector>

namespace moravel {

// The lock file inside a temporary folder of ours; its name marks the folder.
inline constexpr const char *kLockFileName = ".moravel-lock";

// A temporary file, folder/prefix + six characters (two random, four their
// mark): made (mode 0600, for reading and writing, close-on-exec) and
// locked. The lock lives as long as the open file does: until the last
// descriptor of it is closed.
struct HeldFile {
    int fd = -1;
    std::string path;
};
// Throws FileWriteError with the system's reason.
HeldFile makeHeldFile(const std::string &folder, const std::string &prefix);

// A temporary folder, folder/prefix + six random characters, with its lock
// file inside, locked through lockFd (close-on-exec). Throws FileWriteError.
struct HeldFolder {
    int lockFd = -1;
    std::string path;
};
HeldFolder makeHeldFolder(const std::string &folder, const std::string &prefix);

// Removes from folder the temporary files (or folders) of ours, named
// prefix + six characters (a file's marked), whose lock is free: what runs
// that did not end left. Their names as they were, in the order found; a
// folder that cannot be read gives none.
std::vector<std::string> removeLeftFiles(const std::string &folder, const std::string &prefix);
std::vector<std::string> removeLeftFolders(const std::string &folder, const std::string &prefix);

// Takes a shared lock on the open file fd where it can (nothing when it
// cannot): a file that steps aside under a temporary name for a moment -
// the old picture swapped out - is no leftover to a remover meanwhile.
void holdShared(int fd);

} // namespace moravel
