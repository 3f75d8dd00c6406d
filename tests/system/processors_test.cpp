// The CPU quota of the process's control groups, which caps the default
// thread count: cpu.max and the cgroup v1 files, read up the tree of groups.

#include "system/processors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace moravel {
namespace {

TEST(Processors, QuotaOfCpuMax)
{
    const struct {
        const char *text;
        std::optional<int> processors;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"150000 100000\n", 2}, {"100000 100000\n", 1},
        {"50000 100000\n", 1},          {"1 100000", 1},       {"250000 100000\n", 3},
        {"1500000 1000000", 2},         {"max", std::nullopt}, {"", std::nullopt},
        {"abc 100000", std::nullopt},   {"100000 0", std::nullopt}, {"-1 100000", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(processors::ofCpuMax(c.text), c.processors) << c.text;
}

// A temporary tree of control groups.
class CgroupTree : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/moravel-cgroups-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_root = name;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    void write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path) << text;
    }
    std::filesystem::path m_root;
};

TEST_F(CgroupTree, Version2TakesTheSmallestQuotaUpToTheRoot)
{
    write("cpu.max", "max 100000\n");
    write("user.slice/cpu.max", "400000 100000\n");
    write("user.slice/job/cpu.max", "max 100000\n");
    write("user.slice/job/task/cpu.max", "250000 100000\n");
    EXPECT_EQ(processors::cgroupLimit("0::/user.slice/job/task\n", m_root), 3);
    EXPECT_EQ(processors::cgroupLimit("0::/user.slice/job\n", m_root), 4);
    EXPECT_EQ(processors::cgroupLimit("0::/\n", m_root), std::nullopt);
    // A container sees the host's path of its group, and its own group as the root.
    write("cpu.max", "150000 100000\n");
    EXPECT_EQ(processors::cgroupLimit("0::/docker/0123abcd\n", m_root), 2);
}

TEST_F(CgroupTree, Version1ReadsTheCpuHierarchy)
{
    write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    write("cpu,cpuacct/batch/cpu.cfs_quota_us", "120000\n");
    write("cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n");
    const std::string cgroup = "12:memory:/batch\n4:cpu,cpuacct:/batch\n1:name=systemd:/batch\n";
    EXPECT_EQ(processors::cgroupLimit(cgroup, m_root), 2);
    EXPECT_EQ(processors::cgroupLimit("4:cpu,cpuacct:/\n", m_root), std::nullopt);
    // Only the hierarchy with the cpu controller counts.
    EXPECT_EQ(processors::cgroupLimit("12:cpuset:/batch\n", m_root), std::nullopt);
}

} // namespace
} // namespace moravel
