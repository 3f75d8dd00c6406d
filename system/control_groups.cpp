/*
 * Parses the text of /proc/self/cgroup line by line and collects the existing folders of each
 * matching hierarchy, from the process's group up to the mount. The unified line is taken whatever
 * the controller, so a caller must expect folders without the limit file it looks for. Text that
 * cannot be read gives an empty list, the same as no limits.
 */
#include "system/control_groups.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace moravel {

namespace {

bool isFolder(const std::filesystem::path &path)
{
    // The error_code form does not throw: a missing or unreadable path is simply no folder.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The group's folder under `mount` and those above it, up to the mount.
void addUpwards(std::vector<GroupFolder> &folders, const std::filesystem::path &mount, std::filesystem::path group,
                bool unified)
{
    for (;;) {
        // relative_path() drops the leading slash; joined with an absolute path, mount would be
        // replaced. Group "/a/b" gives mount/a/b, mount/a, then mount.
        const std::filesystem::path folder = mount / group.relative_path();
        if (isFolder(folder))
            folders.push_back({folder, unified});
        // Tested after the mount itself was tried. The parent of "/" is "/", so without this the
        // loop would not end.
        if (!group.has_relative_path())
            return;
        group = group.parent_path();
    }
}

} // namespace

std::vector<GroupFolder> controlGroupFolders(std::string_view processGroups, const std::filesystem::path &root,
                                             std::string_view controller)
{
    std::vector<GroupFolder> folders;
    std::istringstream lines{std::string(processGroups)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        // Only the first two colons separate fields: "4:cpu,cpuacct:/x:y" has the group "/x:y".
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (group.empty() || group[0] != '/')
            continue;
        if (controllers.empty()) {
            if (line.compare(0, first, "0") == 0)
                addUpwards(folders, root, group, true);
            continue;
        }
        // The added commas make it match whole names: "cpu" is found in "cpu,cpuacct" but not in
        // "cpuset".
        if (("," + controllers + ",").find("," + std::string(controller) + ",") == std::string::npos)
            continue;
        for (const std::filesystem::path &mount : {root / controllers, root / controller}) {
            if (isFolder(mount)) {
                addUpwards(folders, mount, group, false);
                break;
            }
        }
    }
    return folders;
}

std::vector<GroupFolder> ownControlGroupFolders(std::string_view controller)
{
    const auto groups = smallFileText("/proc/self/cgroup");
    return groups ? controlGroupFolders(*groups, "/sys/fs/cgroup", controller) : std::vector<GroupFolder>{};
}

std::optional<std::string> smallFileText(const std::filesystem::path &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Reads to the end without asking for the size, which files under /proc report as 0. An empty
    // file gives an empty string, not nothing.
    text << in.rdbuf();
    return text.str();
}

} // namespace moravel
