#pragma once

// The real moravel-render binary run as a script runs it, without Qt: its
// standard error collected, its end (exit status or signal) and its peak
// memory reported.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moravel::test {

struct ChildEnd {
    bool exited = false;
    int exitStatus = -1;       // when exited
    int signal = 0;            // when ended by a signal
    long peakResidentKiB = 0;  // ru_maxrss of the child
    std::string standardError;
    std::string standardOutput;
};

class RenderChild {
public:
    // Starts moravel-render with the arguments; standard error and output are pipes.
    explicit RenderChild(const std::vector<std::string> &arguments);
    ~RenderChild();  // kills a child still running

    pid_t pid() const { return m_pid; }

    // Waits for the end, reading its output meanwhile; a child still running
    // after the limit is killed (it then ends by SIGKILL).
    ChildEnd wait(std::chrono::seconds limit = std::chrono::seconds(300));

private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    int m_stdout = -1;
};

// Starts, waits, returns.
ChildEnd runRenderChild(const std::vector<std::string> &arguments);

// Names of everything in a folder, hidden files included.
std::vector<std::string> folderEntries(const std::string &folder);

// The whole content of a file; empty when it cannot be read.
std::string fileContent(const std::string &path);

// A fresh folder under TMPDIR, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace moravel::test
