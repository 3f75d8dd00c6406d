#pragma once

// Everything a folder holds, to compare before and after a run: each entry
// by its path below the folder, with its kind and content.

#include <map>
#include <string>

namespace moravel::test {

// Path below the folder -> "folder", "link to TARGET", or "file " and the
// file's bytes (other kinds by name: "fifo", "device", ...).
using FolderTree = std::map<std::string, std::string>;

FolderTree folderTree(const std::string &folder);

// The paths in `after` that `before` does not have, or has otherwise, one a line.
std::string treeChanges(const FolderTree &before, const FolderTree &after);

// Writes text into a new file (the folders above it must exist).
void writeFile(const std::string &path, const std::string &text);

} // namespace moravel::test
