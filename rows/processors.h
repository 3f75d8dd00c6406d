#pragma once

// The number of processors this process may run on, the default for every
// thread count of the programs: the processors of its affinity mask
// (taskset, a Slurm task's CPUs, a container's --cpuset-cpus), and no more
// than the CPU quota of its control group where there is one (a container's
// --cpus, systemd's CPUQuota): quota / period rounded up, the smallest of
// the group and the groups above it. At least 1.
//
// Header-only, so that layers above the rows that do not link them (the
// picture writers) use the same count.

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace moravel::processors {

// The processors of the affinity mask; the mask is allocated as large as
// the kernel's, however many processors the machine has.
inline int inAffinityMask()
{
    for (int size = 1024; size <= (1 << 22); size *= 2) {
        cpu_set_t *set = CPU_ALLOC(size);
        if (!set)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return std::max(count, 1);
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// quota / period processors rounded up, or nothing for no quota (a negative
// one, as cgroup v1 writes "none") or nonsense.
inline std::optional<int> ofQuota(double quota, double period)
{
    if (!(quota > 0) || !(period > 0) || !std::isfinite(quota / period))
        return std::nullopt;
    return static_cast<int>(std::min(std::ceil(quota / period), 1e6));
}

// The processors of a cgroup v2 cpu.max text, "QUOTA PERIOD" or "max PERIOD".
inline std::optional<int> ofCpuMax(const std::string &text)
{
    std::istringstream in(text);
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max")
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(quota.c_str(), &end);
    if (end == quota.c_str() || *end != '\0')
        return std::nullopt;
    return ofQuota(value, period);
}

namespace detail {

inline std::optional<std::string> fileText(const std::filesystem::path &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::optional<int> smaller(std::optional<int> a, std::optional<int> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// The limit of the group at `group` under `mount` and of every group above
// it, up to the mount itself (in a container the process's path names the
// host's groups, and only the mount, its own group, is there).
template <typename LimitOf>
std::optional<int> limitUpwards(const std::filesystem::path &mount, std::filesystem::path group, LimitOf limitOf)
{
    std::optional<int> limit;
    for (;;) {
        limit = smaller(limit, limitOf(mount / group.relative_path()));
        if (!group.has_relative_path())
            return limit;
        group = group.parent_path();
    }
}

} // namespace detail

// The CPU quota of the process's control groups: `cgroupText` is what
// /proc/self/cgroup holds, `root` where the hierarchies are mounted
// (/sys/fs/cgroup). cgroup v2: cpu.max; v1: cpu.cfs_quota_us and
// cpu.cfs_period_us of the hierarchy with the cpu controller.
inline std::optional<int> cgroupLimit(const std::string &cgroupText,
                                      const std::filesystem::path &root = "/sys/fs/cgroup")
{
    std::optional<int> limit;
    std::istringstream lines(cgroupText);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::filesystem::path group = line.substr(second + 1);
        if (controllers.empty()) {
            limit = detail::smaller(limit, detail::limitUpwards(root, group, [](const std::filesystem::path &at) {
                                        const auto text = detail::fileText(at / "cpu.max");
                                        return text ? ofCpuMax(*text) : std::nullopt;
                                    }));
            continue;
        }
        if (("," + controllers + ",").find(",cpu,") == std::string::npos)
            continue;
        auto cfs = [](const std::filesystem::path &at) -> std::optional<int> {
            const auto quota = detail::fileText(at / "cpu.cfs_quota_us");
            const auto period = detail::fileText(at / "cpu.cfs_period_us");
            if (!quota || !period)
                return std::nullopt;
            return ofQuota(std::strtod(quota->c_str(), nullptr), std::strtod(period->c_str(), nullptr));
        };
        for (const std::filesystem::path &mount : {root / controllers, root / "cpu"}) {
            std::error_code error;
            if (std::filesystem::is_directory(mount, error)) {
                limit = detail::smaller(limit, detail::limitUpwards(mount, group, cfs));
                break;
            }
        }
    }
    return limit;
}

// What the process may use: the affinity mask, capped by the quota.
inline int available()
{
    int count = inAffinityMask();
    if (const auto text = detail::fileText("/proc/self/cgroup")) {
        if (const auto limit = cgroupLimit(*text))
            count = std::min(count, *limit);
    }
    return std::max(count, 1);
}

} // namespace moravel::processors
