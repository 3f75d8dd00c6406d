#pragma once

// The HTTP/1.1 side of moravel-serve, on Boost.Beast and Asio: a listener
// and one session per connection, each on its own strand, run by a few
// threads; the tiles themselves are drawn by the TileService's threads.
//
// A connection has the read time-out to send its first request (and to
// finish any request it has begun), the idle time-out to begin the next
// one on a kept-alive connection; then it is closed. Beyond the connection
// limit a new connection gets 503 and is closed at once. While a tile is
// being waited for, the session watches its socket: when the client goes,
// the request is withdrawn, and a tile nobody waits for is not drawn.

#include "serve/metrics.h"
#include "serve/page_files.h"
#include "serve/tile_address.h"
#include "serve/tile_service.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace moravel::serve {

struct ServerState;

struct ServerSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8080;
    int ioThreads = 1;
    int maxConnections = 1024;
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds queueWait{10000};
    bool quiet = false;
    TileLimits limits;
    std::string version = "0";  // in the tiles' ETag and the Server header
};

class HttpServer {
public:
    HttpServer(const ServerSettings &settings, TileService &tiles, Metrics &metrics, const PageFiles &pages);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; throws std::runtime_error saying why it cannot.
    void listen();
    // The port listened on (the one chosen, for port 0).
    std::uint16_t port() const;

    // Serves until SIGTERM or SIGINT: then it stops accepting, stops the
    // tiles (those waiting get 503), gives the answers a moment to leave
    // and returns. The tile service must be joined before the server goes.
    void run();

private:
    std::unique_ptr<ServerState> m_state;
};

} // namespace moravel::serve
