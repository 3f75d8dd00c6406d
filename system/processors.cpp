/*
 * Counts the processors in the affinity mask and lowers that to the smallest CPU quota found in
 * the control group folders. Each quota passes through ofQuota(), whether it comes from cpu.max or
 * from the two v1 files, so rounding and refusal are the same for both. A file that is missing or
 * makes no sense sets no limit.
 */
#include "system/processors.h"

#include "system/control_groups.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace moravel::processors {

int inAffinityMask()
{
    // EINVAL means the mask is smaller than the kernel's, so the size doubles from 1024 up to
    // 4194304 processors; another error ends the search.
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
    // hardware_concurrency() may return 0 when the number is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::optional<int> ofQuota(double quota, double period)
{
    // Written as negations so that NaN is refused too.
    if (!(quota > 0) || !(period > 0) || !std::isfinite(quota / period))
        return std::nullopt;
    // 150000 / 100000 gives 2 and 50000 / 100000 gives 1. The cap comes before the cast, because
    // converting a double beyond int's range is undefined.
    return static_cast<int>(std::min(std::ceil(quota / period), 1e6));
}

std::optional<int> ofCpuMax(const std::string &text)
{
    std::istringstream in(text);
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max")
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(quota.c_str(), &end);
    // The whole word must be a number, so "100x" is refused.
    if (end == quota.c_str() || *end != '\0')
        return std::nullopt;
    return ofQuota(value, period);
}

namespace {

std::optional<int> quotaIn(const GroupFolder &folder)
{
    if (folder.unified) {
        const auto text = smallFileText(folder.path / "cpu.max");
        return text ? ofCpuMax(*text) : std::nullopt;
    }
    const auto quota = smallFileText(folder.path / "cpu.cfs_quota_us");
    const auto period = smallFileText(folder.path / "cpu.cfs_period_us");
    if (!quota || !period)
        return std::nullopt;
    // strtod stops at the trailing newline and gives 0 for text that is no number, which ofQuota()
    // refuses.
    return ofQuota(std::strtod(quota->c_str(), nullptr), std::strtod(period->c_str(), nullptr));
}

std::optional<int> leastQuota(const std::vector<GroupFolder> &folders)
{
    std::optional<int> least;
    // Folders without a quota are passed over: 4 in the group, none above it and 2 at the top give
    // 2.
    for (const GroupFolder &folder : folders)
        if (const auto quota = quotaIn(folder))
            least = least ? std::min(*least, *quota) : *quota;
    return least;
}

} // namespace

std::optional<int> cgroupLimit(std::string_view processGroups, const std::filesystem::path &root)
{
    return leastQuota(controlGroupFolders(processGroups, root, "cpu"));
}

int available()
{
    int count = inAffinityMask();
    if (const auto limit = leastQuota(ownControlGroupFolders("cpu")))
        count = std::min(count, *limit);
    return std::max(count, 1);
}

} // namespace moravel::processors
