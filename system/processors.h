#pragma once

// The number of processors this process may run on, the default for every
// thread count of the programs: the processors of its affinity mask
// (taskset, a Slurm task's CPUs, a container's --cpuset-cpus), and no more
// than the CPU quota of its control groups where there is one (a
// container's --cpus, systemd's CPUQuota): quota / period rounded up, the
// smallest of the group and the groups above it. At least 1.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moravel::processors {

// What the process may use: the affinity mask, capped by the quota.
int available();

// The processors of the affinity mask; the mask is allocated as large as
// the kernel's, however many processors the machine has.
int inAffinityMask();

// quota / period processors rounded up, or nothing for no quota (a negative
// one, as cgroup v1 writes "none") or nonsense.
std::optional<int> ofQuota(double quota, double period);

// The processors of a cgroup v2 cpu.max text, "QUOTA PERIOD" or "max PERIOD".
std::optional<int> ofCpuMax(const std::string &text);

// The CPU quota of the control groups that `processGroups` (what
// /proc/self/cgroup holds) names under `root` (system/control_groups.h):
// v2 cpu.max; v1 cpu.cfs_quota_us and cpu.cfs_period_us.
std::optional<int> cgroupLimit(std::string_view processGroups, const std::filesystem::path &root = "/sys/fs/cgroup");

} // namespace moravel::processors
