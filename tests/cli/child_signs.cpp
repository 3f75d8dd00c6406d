/*
 * Reads process and thread state from the Linux kernel, so that a test can poll for a condition
 * instead of guessing a delay. The /proc readers work on plain text; an unreadable entry gives
 * empty text, which reads as "no" or "none". holdStill and hasEnded ask waitid without reaping,
 * which leaves the status for a later wait. OpenedNames gathers inotify events from its
 * construction on, so it must exist before the opens it is to see.
 */
#include "tests/cli/child_signs.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>

namespace moravel::test {

namespace {

std::string textOf(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mask of a "SigXxx:" line of /proc/PID/status.
std::uint64_t signalMask(pid_t pid, const std::string &field)
{
    std::istringstream lines(textOf("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    // No such line, as when the process is gone: an empty mask, so the signal counts as neither
    // caught nor ignored.
    return 0;
}

// Signal n is bit n - 1: SIGTERM, 15, is bit 14, mask 0x4000.
bool inMask(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

bool isPollWait(const std::string &wchan) { return wchan.find("poll") != std::string::npos; }

} // namespace

bool waitFor(const std::function<bool()> &ready, std::chrono::milliseconds patience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the clock, so even zero patience gives it one look.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool catchesSignal(pid_t pid, int signal) { return inMask(signalMask(pid, "SigCgt"), signal); }

bool ignoresSignal(pid_t pid, int signal) { return inMask(signalMask(pid, "SigIgn"), signal); }

bool waitsInPoll(pid_t pid)
{
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (isPollWait(textOf(task.path().string() + "/wchan")))
            return true;
    return false;
}

bool threadWaitsInPoll(pid_t thread)
{
    return isPollWait(textOf("/proc/self/task/" + std::to_string(thread) + "/wchan"));
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // The kernel lists children under the thread that created them, so the lists of all
        // threads are joined.
        std::istringstream list(textOf(task.path().string() + "/children"));
        for (pid_t child; list >> child;)
            children.push_back(child);
    }
    return children;
}

bool holdStill(pid_t child)
{
    if (::kill(child, SIGSTOP) != 0)
        return false;
    siginfo_t info{};
    // Without WEXITED this would block forever on a child that ended before the stop reached it.
    while (::waitid(P_PID, id_t(child), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return false;
    return info.si_code == CLD_STOPPED;
}

void letGo(pid_t child) { ::kill(child, SIGCONT); }

bool hasEnded(pid_t child)
{
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays zero and tells
    // the two apart.
    return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

OpenedNames::OpenedNames(const std::string &folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0)
        throw std::runtime_error("inotify failed");
}

OpenedNames::~OpenedNames() { ::close(m_fd); }

void OpenedNames::readEvents(int timeoutMilliseconds)
{
    pollfd wanted{m_fd, POLLIN, 0};
    if (::poll(&wanted, 1, timeoutMilliseconds) <= 0)
        return;
    alignas(inotify_event) char buffer[65536];
    // The descriptor is non-blocking, so the read that finds the queue empty fails and ends the
    // loop.
    for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                m_overflowed = true;
            else if (event->len > 0)
                m_names.emplace_back(event->name);
            // Events vary in size: len counts the name with its null padding, and is 0 for an open
            // of the folder itself.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

bool OpenedNames::waitForAny(std::chrono::milliseconds patience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    // An overflow ends the wait too, since the awaited name may be among the lost ones.
    while (m_names.empty() && !m_overflowed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        readEvents(int(left.count()));
    }
    return true;
}

const std::vector<std::string> &OpenedNames::names()
{
    readEvents(0);
    return m_names;
}

} // namespace moravel::test
