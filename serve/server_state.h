#pragma once

// What the listener and its sessions share: the settings, the tile service,
// the metrics and the page's files, and the I/O context that several
// threads run, with the one strand for the acceptor, the signals and their
// timers.

#include "serve/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <csignal>
#include <cstdio>
#include <string>

namespace moravel::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The seconds a 503 asks the client to wait before it tries again.
inline constexpr const char *kRetryAfterSeconds = "2";

struct ServerState {
    ServerSettings settings;
    TileService &tiles;
    Metrics &metrics;
    const PageFiles &pages;
    net::io_context io;
    // The acceptor, the signals and their timers on one strand: several threads run io.
    net::strand<net::io_context::executor_type> control = net::make_strand(io);
    tcp::acceptor acceptor{control};
    net::signal_set signals{control, SIGINT, SIGTERM};
    net::steady_timer stopTimer{control};
    net::steady_timer acceptRetry{control};
    std::string serverName;

    ServerState(const ServerSettings &s, TileService &t, Metrics &m, const PageFiles &p)
        : settings(s), tiles(t), metrics(m), pages(p), serverName("moravel-serve/" + s.version)
    {
    }

    void log(const std::string &line) const
    {
        if (settings.quiet)
            return;
        const std::string text = line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

} // namespace moravel::serve
