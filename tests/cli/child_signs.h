#pragma once

// Signs that a child process has got somewhere, for the tests that signal or
// stop one: a test waits for the sign instead of sleeping and assuming, so
// that a loaded machine makes it slower, never wrong.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moravel::test {

// Until ready() holds (true) or the patience runs out (false), looking
// every few milliseconds. The patience only ends a test that fails.
bool waitFor(const std::function<bool()> &ready, std::chrono::milliseconds patience = std::chrono::seconds(120));

// Whether the process has a handler for the signal now (SigCgt in
// /proc/PID/status), or ignores it (SigIgn).
bool catchesSignal(pid_t pid, int signal);
bool ignoresSignal(pid_t pid, int signal);

// Whether one of the process's threads waits in poll() (its wchan).
bool waitsInPoll(pid_t pid);

// The thread of this process whose id is given waits in poll().
bool threadWaitsInPoll(pid_t thread);

// The processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid);

// Stops a child of this process with SIGSTOP and waits until it has
// stopped: true. False when it had ended instead (it stays to be waited
// for). A stopped process takes the signals sent to it once continued
// (SIGCONT): it cannot be past the point where they count.
bool holdStill(pid_t child);
void letGo(pid_t child);

// Whether a child of this process has ended (it stays to be waited for).
bool hasEnded(pid_t child);

// The names opened in a folder, in the order the opens happened (inotify):
// which of its files a child has opened so far.
class OpenedNames {
public:
    explicit OpenedNames(const std::string &folder);
    ~OpenedNames();
    OpenedNames(const OpenedNames &) = delete;
    OpenedNames &operator=(const OpenedNames &) = delete;

    // Waits until some name has been opened, or the patience runs out.
    bool waitForAny(std::chrono::milliseconds patience = std::chrono::seconds(120));
    // Every open reported so far (the ones since the last call are read now).
    const std::vector<std::string> &names();
    // Whether opens were lost because too many came at once.
    bool overflowed() const { return m_overflowed; }

private:
    void readEvents(int timeoutMilliseconds);
    int m_fd = -1;
    std::vector<std::string> m_names;
    bool m_overflowed = false;
};

} // namespace moravel::test
