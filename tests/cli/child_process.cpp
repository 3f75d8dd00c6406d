#include "tests/cli/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace moravel::test {

std::string renderBinary()
{
    // A variable that is set but empty counts as not set.
    const char *other = std::getenv("MORAVEL_TEST_RENDER_BINARY");
    return other && *other ? other : MORAVEL_RENDER_BINARY;
}

namespace {

// The environment of this process with the setup's changes, as execve takes it.
std::vector<std::string> childEnvironment(const ChildSetup &setup)
{
    std::vector<std::string> variables;
    // Compares whole names: "PATH=/bin" is cut to "PATH" before the search, so a longer name that
    // starts the same is not affected.
    const auto changed = [&setup](const std::string &entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto &[key, value] : setup.environment)
            if (key == name)
                return true;
        for (const std::string &key : setup.unset)
            if (key == name)
                return true;
        return false;
    };
    // Replaced variables are left out first so that none appears twice. A name in both lists ends
    // up set, because the unset list filters only what is inherited.
    for (char **entry = environ; *entry; ++entry)
        if (!changed(*entry))
            variables.emplace_back(*entry);
    for (const auto &[key, value] : setup.environment)
        variables.push_back(key + "=" + value);
    return variables;
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve has
// used them. The null pointer at the end is how execve finds the end of the list.
std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

RenderChild::RenderChild(const std::vector<std::string> &arguments, const ChildSetup &setup)
    : m_closeOutputEarly(setup.closeOutputEarly)
{
    int errPipe[2], outPipe[2], execPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(execPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = setup.through;
    argv.push_back(renderBinary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers = pointersTo(argv);
    std::vector<std::string> environment = childEnvironment(setup);
    const std::vector<int> ignored = setup.ignored;
    const std::vector<int> closed = setup.closed;
    std::vector<char *> environmentPointers = pointersTo(environment);
    m_pid = fork();
    if (m_pid == 0) {
        // Only system calls from here on: the parent may have other threads.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // Only the three standard ones (and the one that tells the exec):
        // a descriptor limit counts the child's own.
        if (execPipe[1] != 3)
            dup3(execPipe[1], 3, O_CLOEXEC);
        close_range(4, ~0U, 0);
        for (const int fd : closed)
            close(fd);
        // The test runner may have set them otherwise. No core files from
        // the signals that would make them.
        for (int s = 1; s < SIGRTMIN; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                signal(s, SIG_DFL);
        for (const int s : ignored)
            signal(s, SIG_IGN);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const auto &[resource, value] : setup.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0)
                _exit(126);
        }
        execve(pointers[0], pointers.data(), environmentPointers.data());
        const char failed = 1;
        if (write(3, &failed, 1) < 0) {
            // The parent sees the exit status anyway.
        }
        _exit(127);
    }
    close(errPipe[1]);
    close(outPipe[1]);
    close(execPipe[1]);
    // Until the child has become the program (the exec closes the pipe) or
    // failed to: what it was set up with (signals, limits) is in place then.
    char failed = 0;
    while (read(execPipe[0], &failed, 1) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    m_stderr = errPipe[0];
    m_stdout = outPipe[0];
}

RenderChild::~RenderChild()
{
    // Still positive only if wait() has not collected the child; waitpid then keeps it from
    // staying behind as a zombie.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_stderr >= 0)
        close(m_stderr);
    if (m_stdout >= 0)
        close(m_stdout);
}

ChildEnd RenderChild::wait(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ChildEnd end;
    pollfd fds[2] = {{m_stderr, POLLIN, 0}, {m_stdout, POLLIN, 0}};
    std::string *into[2] = {&end.standardError, &end.standardOutput};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(m_pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // A reader that has seen enough takes a few bytes only: the
            // writer cannot have put more than a pipe's room besides.
            const bool early = k == 1 && m_closeOutputEarly;
            const ssize_t got = read(fds[k].fd, buffer, early ? 16 : sizeof buffer);
            if (got > 0 && early) {
                // Then it goes: the writer's next writes meet a closed pipe.
                into[k]->append(buffer, std::size_t(got));
                close(m_stdout);
                m_stdout = -1;
                fds[k].fd = -1;
                --open;
            } else if (got > 0) {
                into[k]->append(buffer, std::size_t(got));
            } else {
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    wait4(m_pid, &status, 0, &usage);
    m_pid = -1;
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.peakResidentKiB = usage.ru_maxrss;
    return end;
}

ChildEnd runRenderChild(const std::vector<std::string> &arguments, const ChildSetup &setup)
{
    return RenderChild(arguments, setup).wait();
}

std::vector<std::string> folderEntries(const std::string &folder)
{
    // The order is whatever readdir delivers, and a folder that cannot be opened gives an empty
    // list.
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::string fileContent(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TemporaryFolder::TemporaryFolder()
{
    const char *base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so it needs a writable string, and the path is valid
    // only after the call.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/moravel-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    const std::string command = "rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0) {
        // Nothing to do about it in a destructor; the folder is under TMPDIR.
    }
}

} // namespace moravel::test
