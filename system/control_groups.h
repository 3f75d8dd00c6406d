#pragma once

// The control groups a process is in, as the limits on it are read: each
// limit (a CPU quota, a memory limit) is the least one of its group and of
// every group above it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

// One group's folder: under the unified hierarchy (cgroup v2), or under the
// hierarchy of one controller (v1), where the limits have other file names.
struct GroupFolder {
    std::filesystem::path path;
    bool unified = false;
};

// The folders whose limits apply to the process for `controller` ("cpu",
// "memory"): for each hierarchy that holds it, the process's own group and
// every one above it up to the hierarchy's root, innermost first.
// `processGroups` is what /proc/self/cgroup holds ("ID:CONTROLLERS:PATH"
// lines; v2's is "0::PATH"), `root` where the hierarchies are mounted (a v1
// hierarchy at root/CONTROLLERS or root/CONTROLLER). Only folders that exist
// are given: in a container the path names the host's groups, and only the
// root, the container's own group, is there.
std::vector<GroupFolder> controlGroupFolders(std::string_view processGroups, const std::filesystem::path &root,
                                             std::string_view controller);

// The same for this process, from /proc/self/cgroup and /sys/fs/cgroup.
std::vector<GroupFolder> ownControlGroupFolders(std::string_view controller);

// The whole text of a small file, or nothing when it cannot be read.
std::optional<std::string> smallFileText(const std::filesystem::path &path);

} // namespace moravel
