/*
 * Turns a folder into a map from relative path to a text of kind and content, and lists how two
 * such maps differ. folderTree starts addEntries at the top, which calls itself for each subfolder
 * and fills the one map they share. A test takes a tree before and after a run and passes both to
 * treeChanges; an empty result means that nothing changed.
 */
#include "tests/cli/folder_tree.h"

#include "tests/cli/child_process.h"

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel::test {

namespace {

void addEntries(const std::string &folder, const std::string &below, FolderTree &tree)
{
    for (const std::string &name : folderEntries(folder + (below.empty() ? "" : "/" + below))) {
        const std::string relative = below.empty() ? name : below + "/" + name;
        const std::string path = folder + "/" + relative;
        struct stat status {};
        // An entry that is gone by now is left out, not reported. lstat keeps links as links, so a
        // link to a folder is not descended into.
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            tree[relative] = "folder";
            addEntries(folder, relative, tree);
        } else if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            // readlink writes no terminating zero, so the length it returns bounds the text; a
            // failure gives an empty target.
            tree[relative] = "link to " + std::string(target, std::size_t(length > 0 ? length : 0));
        } else if (S_ISREG(status.st_mode)) {
            tree[relative] = "file " + fileContent(path);
        } else {
            tree[relative] = S_ISFIFO(status.st_mode) ? "fifo" : "device";
        }
    }
}

} // namespace

FolderTree folderTree(const std::string &folder)
{
    FolderTree tree;
    addEntries(folder, "", tree);
    return tree;
}

std::string treeChanges(const FolderTree &before, const FolderTree &after)
{
    std::string changes;
    for (const auto &[path, entry] : after) {
        const auto old = before.find(path);
        if (old == before.end())
            changes += "new: " + path + "\n";
        else if (old->second != entry)
            changes += "changed: " + path + "\n";
    }
    for (const auto &[path, entry] : before)
        if (!after.count(path))
            changes += "gone: " + path + "\n";
    return changes;
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace moravel::test
