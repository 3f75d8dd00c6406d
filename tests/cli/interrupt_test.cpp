// Ctrl-C or SIGTERM in the middle of a row that takes minutes: the workers
// stop within moments, nothing is left behind, an existing file stays as it
// was, and the program ends by the signal itself, as a shell loop expects.

#include "tests/cli/child_process.h"
#include "tests/cli/child_signs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

// Four rows within ulps of the cusp c = 1/4, whose orbits creep past the
// fixed point 1/2 for some 10^8 steps without repeating a state: each row
// takes minutes, so only a stop inside the row can end it soon.
std::vector<std::string> endlessRowsTo(const std::string &target)
{
    return {"--kind", "mandelbrot2", "--view", "0.25", "0.2500000000000004", "-2e-16", "2e-16", "--size", "1000x4", "--iterations",
            "2000000000", "--paint", "1", "2", "3", "--threads", "2", "--quiet", "-o", target};
}

TEST(Interrupt, ASignalMidRowEndsTheRunByThatSignalAndLeavesTheOldFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TemporaryFolder folder;
        const std::string target = folder.file("poster.png");
        {
            const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_EQ(write(fd, "old", 3), 3);
            close(fd);
        }
        RenderChild child(endlessRowsTo(target));
        // The temporary file beside the old one: the handlers are in place
        // and the rows begin.
        ASSERT_TRUE(waitFor([&] { return folderEntries(folder.path()).size() == 2; }));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(child.pid(), signal), 0);
        const ChildEnd end = child.wait(30s);
        const auto stopping = std::chrono::steady_clock::now() - sent;
        // A row here takes minutes; a stop between rows would not come in time.
        EXPECT_LT(stopping, 10s);
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.signal, signal);
        EXPECT_EQ(end.standardError, "moravel-render: interrupted, no file written\n");
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"poster.png"});
        EXPECT_EQ(fileContent(target), "old");
    }
}

TEST(Interrupt, AShellLoopOfRendersStopsAtTheFirstCtrlC)
{
    // A shell sees a child that ended by SIGINT and stops its own loop.
    TemporaryFolder folder;
    // Each render is endlessRowsTo's picture: minutes long.
    const std::string script = "for i in 1 2 3; do '" MORAVEL_RENDER_BINARY "' --kind mandelbrot2"
                               " --view 0.25 0.2500000000000004 -2e-16 2e-16"
                               " --size 1000x4 --iterations 2000000000 --threads 2 --quiet -o '"
                               + folder.file("p$i.bmp") + "'; echo \"after $i\"; done";
    const pid_t shell = fork();
    if (shell == 0) {
        setpgid(0, 0);
        // A shell started from a script's background job would ignore Ctrl-C,
        // and the renders after it: this one starts as a terminal's would.
        signal(SIGINT, SIG_DFL);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(shell, shell);
    // The first render has its handlers in place.
    ASSERT_TRUE(waitFor([shell] {
        for (const pid_t render : childrenOf(shell))
            if (catchesSignal(render, SIGINT))
                return true;
        return false;
    }));
    // Ctrl-C reaches the whole foreground group: the shell and its child.
    ASSERT_EQ(kill(-shell, SIGINT), 0);
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    while (waitpid(shell, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - started > 20s) {
            kill(-shell, SIGKILL);
            waitpid(shell, &status, 0);
            FAIL() << "the loop went on after Ctrl-C";
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

} // namespace
} // namespace moravel::test
