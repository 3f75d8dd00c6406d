#pragma once

// What the listener and its sessions share: the settings, the tile service,
// the metrics and the page's files, and the I/O contexts, one a thread. A
// connection lives on one context all its life, so its handlers never run
// at once and need no strand, and the threads share no queue of handlers:
// cached tiles go out on every processor. The acceptor, the signals and
// their timers live on the first context.

#include "serve/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace moravel::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The seconds a 503 for too many connections asks the client to wait.
inline constexpr const char *kRetryAfterSeconds = "2";

struct ServerState {
    ServerSettings settings;
    TileService &tiles;
    Metrics &metrics;
    const PageFiles &pages;
    // One context a thread, each run by that thread alone.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextContext = 0;  // the acceptor's alone
    tcp::acceptor acceptor;
    net::signal_set signals;
    net::steady_timer stopTimer;
    net::steady_timer acceptRetry;
    std::string serverName;

    ServerState(const ServerSettings &s, TileService &t, Metrics &m, const PageFiles &p)
        : settings(s), tiles(t), metrics(m), pages(p), contexts(makeContexts(s.ioThreads)),
          acceptor(*contexts.front()), signals(*contexts.front(), SIGINT, SIGTERM), stopTimer(*contexts.front()),
          acceptRetry(*contexts.front()), serverName("moravel-serve/" + s.version)
    {
        for (const auto &context : contexts)
            keepRunning.push_back(net::make_work_guard(*context));
    }

    // The context for the next connection, in turn.
    net::io_context &nextConnectionContext()
    {
        net::io_context &context = *contexts[nextContext];
        nextContext = (nextContext + 1) % contexts.size();
        return context;
    }

    void stopAll()
    {
        for (const auto &context : contexts)
            context->stop();
    }

    void log(const std::string &line) const
    {
        if (settings.quiet)
            return;
        const std::string text = line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }

private:
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count)
    {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (int i = 0; i < std::max(count, 1); ++i)
            made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }
};

} // namespace moravel::serve
