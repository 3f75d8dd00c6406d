// A closed-loop load for the tests: CONNECTIONS clients, each on a kept-
// alive connection of its own, ask for distinct tiles one after the other
// for SECONDS, and every answer is counted by status with its time. It
// stops by itself; it sends only to 127.0.0.1. Prints one line a status and
// exits 1 when an answer breaks the rules given:
//   closed_loop_load PORT CONNECTIONS SECONDS QUICK_503_MS
// every answer must be a 200, or a 503 within QUICK_503_MS; no connection
// may fail. After any other answer than a 200 a client waits 20 ms, as a
// viewer retrying would.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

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
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

struct Answer {
    int status = 0;  // 0: no answer
    bool keepAlive = false;
};

Answer exchange(int fd, const std::string &request)
{
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return {};
        sent += std::size_t(n);
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(16u << 20);
    boost::beast::flat_buffer buffer;
    boost::beast::error_code error;
    while (!parser.is_done()) {
        auto space = buffer.prepare(65536);
        const ssize_t got = recv(fd, space.data(), space.size(), 0);
        if (got <= 0)
            return {};
        buffer.commit(std::size_t(got));
        while (buffer.size() > 0 && !parser.is_done()) {
            const std::size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (error == http::error::need_more)
                break;
            if (error)
                return {};
        }
    }
    return {int(parser.get().result_int()), parser.get().keep_alive()};
}

// The tiles of level 10 over re -2 .. 0.5, im -1.25 .. 1.25, in an order
// that samples the region evenly (a permutation of the 640 x 640 tiles).
std::string tilePath(std::uint64_t index)
{
    constexpr std::uint64_t side = 640, total = side * side, prime = 7919;
    const std::uint64_t k = (index * prime) % total;
    return "/v1/mandelbrot2/500/0,0/1,3,7/10/" + std::to_string(k % side) + "/" + std::to_string(192 + k / side)
           + ".png";
}

struct Tally {
    std::uint64_t count = 0;
    double slowestMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: closed_loop_load PORT CONNECTIONS SECONDS QUICK_503_MS\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int connections = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const double quickMs = std::atof(argv[4]);
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));

    std::mutex mutex;
    std::map<int, Tally> byStatus;  // 0: a connection that failed or closed without an answer
    std::atomic<std::uint64_t> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c)
        clients.emplace_back([&] {
            int fd = -1;
            while (Clock::now() < end) {
                if (fd < 0)
                    fd = connectTo(port);
                const std::string request =
                    "GET " + tilePath(next.fetch_add(1)) + " HTTP/1.1\r\nHost: load\r\n\r\n";
                const Clock::time_point start = Clock::now();
                const Answer answer = fd < 0 ? Answer() : exchange(fd, request);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                {
                    const std::lock_guard lock(mutex);
                    Tally &tally = byStatus[answer.status];
                    ++tally.count;
                    tally.slowestMs = std::max(tally.slowestMs, ms);
                }
                if (!answer.keepAlive && fd >= 0) {
                    close(fd);
                    fd = -1;
                }
                if (answer.status != 200)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (fd >= 0)
                close(fd);
        });
    for (std::thread &client : clients)
        client.join();

    bool good = byStatus.count(200) > 0;
    for (const auto &[status, tally] : byStatus) {
        const bool fine = status == 200 || (status == 503 && tally.slowestMs <= quickMs);
        good = good && fine;
        std::printf("%s %d: %llu answers, the slowest in %.1f ms\n", fine ? "    " : "BAD ", status,
                    static_cast<unsigned long long>(tally.count), tally.slowestMs);
    }
    return good ? 0 : 1;
}
