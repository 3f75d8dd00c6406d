#pragma once

// The real moravel-serve and moravel-render binaries, run as a script runs
// them, and a small HTTP client over plain sockets for the tests.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moravel::test {

// A fresh folder under TMPDIR, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// moravel-serve on a free loopback port (unless the arguments say
// --listen), its standard error in a file. It dies with the test process,
// and is killed when the object goes, if still running.
class ServeProcess {
public:
    explicit ServeProcess(std::vector<std::string> arguments);
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string log() const;

    // Sends the signal and waits at most limit: the exit status, 128 + the
    // signal when a signal ended it, -1 when it was still running (it is
    // killed then).
    int stop(int signal, std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    ScratchFolder m_folder;
};

struct HttpAnswer {
    int status = 0;                              // 0: no answer (closed, or the time ran out)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string &name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A connection to 127.0.0.1:port; -1 when it cannot be made.
int connectTo(std::uint16_t port);
// Sends the bytes, reads one answer (a HEAD's without a body): status 0
// when the connection ends before a whole answer. It waits for the answer
// or the end of the connection, however long a slow tile takes (a server
// that dies ends it too); only CTest's time-out ends a wait for a server
// that hangs.
HttpAnswer httpExchange(int socket, const std::string &request, bool head = false);
HttpAnswer httpExchange(std::uint16_t port, const std::string &request, bool head = false);
// GET path with the headers, on a connection of its own.
HttpAnswer httpGet(std::uint16_t port, const std::string &path, const std::string &headers = "");
// Sends all of text; false when the connection would not take it.
bool sendText(int socket, const std::string &text);
// Whether the server has closed the connection (waits at most limit for it).
bool closedByServer(int socket, std::chrono::milliseconds limit);

// moravel-render with the arguments and -o FILE.png; the file's bytes, or
// the message it printed ("Invalid floating point operation") in error.
struct RenderOutput {
    bool written = false;
    std::string png;
    std::string error;
};
RenderOutput renderReference(const std::vector<std::string> &arguments);

// A tile path's paint as moravel-render's options: none for "grey", else
// --paint and the three factors of "R,G,B".
std::vector<std::string> paintArguments(const std::string &paint);

// The value of one line of /metrics, "name value"; -1 when absent.
double metricValue(const std::string &metrics, const std::string &name);

// Asks the server's /metrics again and again until the line `name` has the
// value `wanted`, at most `limit`: whether it came. The sign a test waits
// for that a tile is being drawn, queued, dropped or drawn. The limit only
// ends a test that fails; a loaded machine under a sanitizer is slow.
bool metricReaches(std::uint16_t port, const std::string &name, double wanted,
                   std::chrono::milliseconds limit = std::chrono::minutes(2));

} // namespace moravel::test
