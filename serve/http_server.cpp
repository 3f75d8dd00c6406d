/*
 * Accepts connections, hands each to a session or turns it away, and shuts the server down on a
 * signal. listen must come before run, which keeps one accept pending at a time: its handler deals
 * with the socket and then asks for the next. The handlers reach the acceptor, timers, settings
 * and metrics through one ServerState, held by reference, so it has to outlive the running
 * contexts; run joins its threads before it returns.
 */
#include "serve/http_server.h"

#include "serve/http_session.h"
#include "serve/server_state.h"

#include <boost/beast/core/error.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace moravel::serve {

namespace beast = boost::beast;

namespace {

// After a stop signal: the moment the last answers get to leave.
constexpr auto kStopGrace = std::chrono::milliseconds(250);

// Answers without a session, on the thread that accepts. The socket is made non-blocking and
// written to once, so a client that does not read cannot hold up the accepting; errors are ignored
// because the connection ends here either way.
void refuseConnection(tcp::socket &socket, const std::string &serverName)
{
    const std::string body = "too many open connections\n";
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: " + serverName
                               + "\r\nContent-Type: text/plain; charset=utf-8\r\nRetry-After: " + kRetryAfterSeconds
                               + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
                               + "\r\n\r\n" + body;
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(answer), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void accept(ServerState &state)
{
    state.acceptor.async_accept(state.nextConnectionContext(), [&state](beast::error_code error, tcp::socket socket) {
        // Returning without another accept ends the chain. The is_open test catches an accept that
        // had already completed when the stop closed the acceptor.
        if (error == net::error::operation_aborted || !state.acceptor.is_open())
            return;
        if (error) {
            // Out of descriptors, most likely: try again in a moment rather than at once.
            state.acceptRetry.expires_after(std::chrono::milliseconds(100));
            state.acceptRetry.async_wait([&state](beast::error_code e) {
                if (!e)
                    accept(state);
            });
            return;
        }
        // The session's constructor adds to this count before startSession returns, so the next
        // accept already sees it. A refused connection has no session and does not enter the
        // count.
        if (state.metrics.connections() >= state.settings.maxConnections) {
            state.metrics.connectionRefused();
            refuseConnection(socket, state.serverName);
        } else {
            startSession(std::move(socket), state);
        }
        accept(state);
    });
}

} // namespace

HttpServer::HttpServer(const ServerSettings &settings, TileService &tiles, Metrics &metrics, const PageFiles &pages)
    : m_state(std::make_unique<ServerState>(settings, tiles, metrics, pages))
{
}

// Defined here, where ServerState is complete, as the unique_ptr needs for deleting it.
HttpServer::~HttpServer() = default;

void HttpServer::listen()
{
    beast::error_code error;
    const net::ip::address address = net::ip::make_address(m_state->settings.host, error);
    const std::string where = m_state->settings.host + ":" + std::to_string(m_state->settings.port);
    if (error)
        throw std::runtime_error("cannot listen on " + where + ": not an IP address");
    const tcp::endpoint endpoint(address, m_state->settings.port);
    tcp::acceptor &acceptor = m_state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    // Has to be set before bind to take effect; it lets a restarted server bind while old
    // connections linger in TIME_WAIT. Each step runs only if the one before succeeded, so error
    // keeps the first failure.
    if (!error)
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("cannot listen on " + where + ": " + error.message());
}

std::uint16_t HttpServer::port() const
{
    // On failure, as before listen, the endpoint is a default one and the port reads 0.
    beast::error_code error;
    return m_state->acceptor.local_endpoint(error).port();
}

void HttpServer::run()
{
    ServerState &state = *m_state;
    accept(state);
    state.signals.async_wait([&state](beast::error_code error, int) {
        if (error)
            return;
        beast::error_code ignored;
        state.acceptor.close(ignored);
        state.acceptRetry.cancel();
        state.tiles.stop();
        // A second signal does not wait for the grace.
        state.signals.async_wait([&state](beast::error_code e, int) {
            if (!e)
                state.stopAll();
        });
        state.stopTimer.expires_after(kStopGrace);
        state.stopTimer.async_wait([&state](beast::error_code) { state.stopAll(); });
    });
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs the first context itself; with a single context
    // no thread is made.
    for (std::size_t i = 1; i < state.contexts.size(); ++i)
        threads.emplace_back([&state, i] { state.contexts[i]->run(); });
    state.contexts.front()->run();
    // The first context stops last: by then every one has been told to.
    state.stopAll();
    // Destroying a thread that is still joinable would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace moravel::serve
