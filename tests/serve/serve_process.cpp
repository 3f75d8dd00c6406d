/*
 * Runs the real server and renderer as child processes and speaks HTTP to the server over plain
 * loopback sockets. A server's standard error goes to a file in its own scratch folder; the
 * constructor polls that file for the port, which the tests then pass to the request functions.
 * The renderer is instead waited for to its end, and its file or its error text becomes the
 * result. Requests are sent whole and the answers fed to Beast's parser, while the metric helpers
 * read single values out of the text the server reports.
 */
#include "serve_process.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {

namespace {

using namespace std::chrono_literals;

// A file that can't be opened reads as empty text. Binary mode keeps PNG bytes exact for
// comparison.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts program with arguments, standard error into errorFile; the child
// dies with the test process.
pid_t spawn(const std::string &program, const std::vector<std::string> &arguments, const std::string &errorFile)
{
    // The argument array points into these strings, so they must stay unchanged until the exec.
    // Building both before the fork leaves the child nothing to allocate.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal only covers a parent that ends after the prctl call. If the parent was
        // already gone by then, the child has a new parent and leaves by itself.
        if (getppid() != parent)
            _exit(127);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(err, 2);
        dup2(nothing, 1);
        dup2(nothing, 0);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child at most limit; its status as stop() gives it.
int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    // Polls without blocking, so a child that hangs costs no more than about the limit. A child
    // ended by a signal gives 128 plus its number, 137 for SIGKILL, which leaves -1 free to mean
    // that the time ran out.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(5ms);
    }
}

// Waits for the child's end, however long it takes; its status as stop() gives it.
int waitForEnd(pid_t pid)
{
    int status = 0;
    // A signal handled by the test process may interrupt the wait, which is then taken up again;
    // any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ScratchFolder::ScratchFolder()
{
    const char *base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so afterwards this string is the real folder name. An
    // empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/moravel-serve-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

ServeProcess::ServeProcess(std::vector<std::string> arguments)
{
    // Unless the test names an address itself, port 0 lets the system pick a free one, so servers
    // running side by side don't collide.
    bool listens = false;
    for (const std::string &a : arguments)
        listens = listens || a == "--listen";
    if (!listens)
        arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    m_pid = spawn(MORAVEL_SERVE_BINARY, arguments, m_folder.file("stderr"));
    // The port, from the line it says once it listens.
    const std::regex serving("serving http://[^ ]*:([0-9]+)/");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        std::smatch match;
        const std::string text = log();
        // The pattern ends in a slash, so a line caught half written can't yield a port with its
        // last digits cut off.
        if (std::regex_search(text, match, serving)) {
            m_port = static_cast<std::uint16_t>(std::stoi(match[1]));
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("moravel-serve ended at once: " + text);
        }
        std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("moravel-serve did not say where it listens: " + log());
}

ServeProcess::~ServeProcess()
{
    // The id is -1 once the child has been reaped. The guard matters, because kill with -1 would
    // signal every process this one may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ServeProcess::log() const { return readFile(m_folder.file("stderr")); }

int ServeProcess::stop(int signal, std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, signal);
    const int status = waitFor(m_pid, limit);
    // A child that outlives the limit is killed and reaped here, but the caller still gets -1 and
    // can tell it from an orderly end.
    if (status < 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    return status;
}

// Gives a connected descriptor that the caller must close, or -1.
int connectTo(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Any failure before a complete answer returns the answer as it was constructed, with no partial
// status or body. The descriptor stays open, so a caller can send more on the same connection.
HttpAnswer httpExchange(int fd, const std::string &request, bool head)
{
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    HttpAnswer answer;
    if (!sendText(fd, request))
        return answer;
    // Read the answer with Beast's parser, over the descriptor, byte batches at a time.
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    // The answer to a HEAD request may announce a length without sending a body; unless told so,
    // the parser would wait for those bytes.
    parser.skip(head);
    boost::beast::flat_buffer buffer;
    boost::beast::error_code error;
    while (!parser.is_done()) {
        auto space = buffer.prepare(65536);
        const ssize_t got = recv(fd, space.data(), space.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return answer;  // reset: no answer
        if (got == 0) {
            // The end of the answer when its length is the connection's;
            // before its first byte there is nothing to end (and the parser
            // must not be told of an end it never began).
            if (!parser.got_some())
                return answer;
            // Sets an error when the message was cut short of its announced length, which the
            // check after the loop turns into no answer.
            parser.put_eof(error);
            break;
        }
        buffer.commit(std::size_t(got));
        // One batch may take several calls, as the parser can stop between the header and the
        // body. Needing more is no failure: the unused bytes stay in the buffer, and the error is
        // cleared before the next read.
        while (buffer.size() > 0 && !parser.is_done()) {
            const std::size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (error == http::error::need_more) {
                error = {};
                break;
            }
            if (error)
                return answer;
        }
    }
    if (error || !parser.is_header_done())
        return answer;
    const auto &message = parser.get();
    answer.status = message.result_int();
    for (const auto &field : message) {
        // Names are stored in lower case, so look them up that way. Of a repeated field the last
        // value stays.
        std::string name(field.name_string());
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = message.body();
    return answer;
}

HttpAnswer httpExchange(std::uint16_t port, const std::string &request, bool head)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    HttpAnswer answer = httpExchange(fd, request, head);
    close(fd);
    return answer;
}

// The extra headers go in verbatim, so each must end in its own CRLF.
HttpAnswer httpGet(std::uint16_t port, const std::string &path, const std::string &headers)
{
    return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: test\r\n" + headers + "Connection: close\r\n\r\n");
}

bool sendText(int fd, const std::string &text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a failed send instead of a SIGPIPE that would end the test.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

bool closedByServer(int fd, std::chrono::milliseconds limit)
{
    // The descriptor becomes readable for data as well as for the end, so one byte is peeked at:
    // none means closed, and a real one stays in place for a later read and gives false.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(limit.count())) <= 0)
        return false;
    char byte;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN);
}

RenderOutput renderReference(const std::vector<std::string> &arguments)
{
    // Removed on return, so the picture or the error text is read into the result before that.
    ScratchFolder folder;
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--quiet", "-o", folder.file("tile.png")});
    const pid_t pid = spawn(MORAVEL_RENDER_BINARY, all, folder.file("stderr"));
    const int status = waitForEnd(pid);
    RenderOutput output;
    output.written = status == 0;
    if (output.written) {
        output.png = readFile(folder.file("tile.png"));
    } else {
        output.error = readFile(folder.file("stderr"));
        // Strips the program's name and one newline: "moravel-render: bad size\n" would become
        // "bad size", which compares directly with a server's message.
        const std::string prefix = "moravel-render: ";
        if (output.error.starts_with(prefix))
            output.error.erase(0, prefix.size());
        if (output.error.ends_with('\n'))
            output.error.pop_back();
    }
    return output;
}

std::vector<std::string> paintArguments(const std::string &paint)
{
    if (paint == "grey")
        return {};
    std::vector<std::string> arguments{"--paint"};
    std::string rest = paint;
    // Cuts at each comma, and what remains is the last part: "1,3,7" gives --paint, 1, 3, 7.
    for (std::size_t at; (at = rest.find(',')) != std::string::npos; rest.erase(0, at + 1))
        arguments.push_back(rest.substr(0, at));
    arguments.push_back(rest);
    return arguments;
}

double metricValue(const std::string &metrics, const std::string &name)
{
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + " "))
            return std::stod(line.substr(name.size() + 1));
    return -1;
}

bool metricReaches(std::uint16_t port, const std::string &name, double wanted, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Waits for exactly this value, so a counter that passes it between two asks is missed.
        // The limit is checked after asking, so even a limit of zero asks once.
        if (metricValue(httpGet(port, "/metrics").body, name) == wanted)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);  // between two asks, not in place of one
    }
}

} // namespace moravel::test
