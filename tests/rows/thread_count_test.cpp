// The default thread count of the row pool follows the processors of the
// affinity mask, as the programs see it: a child started on chosen
// processors counts the workers its pool starts.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace moravel {
namespace {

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
