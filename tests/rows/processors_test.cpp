// The default thread count: the processors of the affinity mask, capped by
// the CPU quota of the process's control groups, as the programs see it.

#include "system/processors.h"
#include "rows/row_pool.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The processors the test itself may run on.
std::vector<int> ownProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

// Runs the child program on the given processors; its default thread count
// and the threads its pool started.
std::pair<int, int> childOn(const std::vector<int> &cpus)
{
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus)
            CPU_SET(cpu, &set);
        dup2(pipeFds[1], STDOUT_FILENO);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(2);
        char *const argv[] = {const_cast<char *>(MORAVEL_THREAD_COUNT_CHILD), nullptr};
        execv(argv[0], argv);
        _exit(3);
    }
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t got = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int threads = 0, started = 0;
    EXPECT_GT(got, 0);
    EXPECT_EQ(std::sscanf(text, "%d %d", &threads, &started), 2) << text;
    return {threads, started};
}

TEST(Processors, TheDefaultFollowsTheAffinityMask)
{
    const std::vector<int> mine = ownProcessors();
    ASSERT_GE(mine.size(), 2u) << "the test needs two processors to run on";
    const char *given = std::getenv("MORAVEL_THREADS");
    const std::string saved = given ? given : "";
    unsetenv("MORAVEL_THREADS");
    // Two processors: two threads, the calling one and one worker; one: no worker.
    EXPECT_EQ(childOn({mine[0], mine[1]}), std::make_pair(2, 1));
    EXPECT_EQ(childOn({mine.back()}), std::make_pair(1, 0));
    // MORAVEL_THREADS still decides.
    setenv("MORAVEL_THREADS", "3", 1);
    EXPECT_EQ(childOn({mine[0]}), std::make_pair(3, 2));
    if (given)
        setenv("MORAVEL_THREADS", saved.c_str(), 1);
    else
        unsetenv("MORAVEL_THREADS");
}

} // namespace
} // namespace moravel
