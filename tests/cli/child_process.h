#pragma once

// The real moravel-render binary run as a script runs it, without Qt: its
// standard error collected, its end (exit status or signal) and its peak
// memory reported.

#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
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

// What the child gets besides its arguments.
struct ChildSetup {
    std::vector<std::pair<std::string, std::string>> environment;  // variables set (or replaced)
    std::vector<std::string> unset;                                // variables removed
    std::vector<std::pair<int, rlim_t>> limits;                    // setrlimit(resource, soft = hard = value)
    std::vector<int> ignored;  // signals ignored when it starts; every other one has its default action
    std::vector<int> closed;   // of descriptors 0, 1 and 2: closed when it starts (its output then is not read)
    // Standard output's reader goes away after its first few bytes: a
    // writer of more than a pipe holds (64 KiB) meets a closed pipe.
    bool closeOutputEarly = false;
    std::vector<std::string> through;  // a program (absolute path) and its arguments that run moravel-render
};

// The program the children run: MORAVEL_TEST_RENDER_BINARY when set (to
// run the tests against another build), else the one built beside them.
std::string renderBinary();

class RenderChild {
public:
    // Starts moravel-render with the arguments; standard error and output are pipes.
    explicit RenderChild(const std::vector<std::string> &arguments, const ChildSetup &setup = {});
    ~RenderChild();  // kills a child still running

    pid_t pid() const { return m_pid; }

    // Waits for the end, reading its output meanwhile; a child still running
    // after the limit is killed (it then ends by SIGKILL).
    ChildEnd wait(std::chrono::seconds limit = std::chrono::seconds(300));

private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    int m_stdout = -1;
    bool m_closeOutputEarly = false;
};

// Starts, waits, returns.
ChildEnd runRenderChild(const std::vector<std::string> &arguments, const ChildSetup &setup = {});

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
