#include "serve/http_server.h"

#include "serve/request_route.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace moravel::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// A request's header, request line included, at most this long (431 or 414 beyond).
constexpr std::size_t kHeaderLimit = 8192;
// Bytes read ahead of a request; above the header limit, so that it is the limit that speaks.
constexpr std::size_t kBufferLimit = 2 * kHeaderLimit;
// How long a closing connection is given to take the last answer.
constexpr auto kLinger = std::chrono::seconds(1);
// After a stop signal: the moment the last answers get to leave.
constexpr auto kStopGrace = std::chrono::milliseconds(250);
constexpr const char *kRetryAfterSeconds = "2";

using Response = http::response<http::span_body<const char>>;

} // namespace

struct HttpServer::State {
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

    State(const ServerSettings &s, TileService &t, Metrics &m, const PageFiles &p)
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

namespace {

std::string printableText(std::string_view text, std::size_t limit)
{
    std::string safe;
    for (const char c : text.substr(0, limit))
        safe += (c > 0x20 && c < 0x7f && c != '"') ? c : '?';
    if (text.size() > limit)
        safe += "...";
    return safe;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::State &state)
        : m_stream(std::move(socket)), m_buffer(kBufferLimit), m_state(state),
          m_queueTimer(m_stream.get_executor())
    {
        beast::error_code error;
        const tcp::endpoint peer = m_stream.socket().remote_endpoint(error);
        m_peer = error ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
        m_state.metrics.connectionOpened();
    }

    ~Session() { m_state.metrics.connectionClosed(); }

    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
    }

private:
    // The first byte of the next request, within the read time-out on a new
    // connection and the idle time-out on a kept-alive one.
    void awaitRequest()
    {
        if (m_buffer.size() > 0)
            return readHeader();
        m_stream.expires_after(m_firstRequest ? m_state.settings.readTimeout : m_state.settings.idleTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                     self->m_buffer.commit(got);
                                     if (error)
                                         return self->closeNow();
                                     self->readHeader();
                                 });
    }

    void readHeader()
    {
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_stream.expires_after(m_state.settings.readTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    void onHeader(beast::error_code error)
    {
        m_started = std::chrono::steady_clock::now();
        m_method.clear();
        m_target.clear();
        m_version = 11;
        // The parser has the request line once it is whole: then it is the fields that are too many.
        if (error == http::error::header_limit)
            return m_parser->get().target().empty()
                       ? respondText(http::status::uri_too_long, "the request line is too long", true)
                       : respondText(http::status::request_header_fields_too_large, "the request's header is too large",
                                     true);
        if (error == http::error::end_of_stream || error == net::error::eof || error == beast::error::timeout
            || error == net::error::operation_aborted || error == net::error::connection_reset)
            return closeNow();
        if (error)
            return respondText(http::status::bad_request, "malformed request", true);

        const auto &request = m_parser->get();
        m_method = std::string(request.method_string());
        m_target = std::string(request.target());
        m_version = request.version();
        m_head = request.method() == http::verb::head;
        m_keepAlive = request.keep_alive();
        if (request.method() != http::verb::get && !m_head)
            return respondText(http::status::method_not_allowed, "only GET and HEAD are served", true);
        if (!m_parser->is_done())
            return respondText(http::status::bad_request, "a request here has no body", true);

        Route route = routeRequest(m_method, m_target, m_state.pages, m_state.settings.limits);
        switch (route.kind) {
        case Route::Kind::Refused:
            return respondText(static_cast<http::status>(route.status), route.message, route.status == 414);
        case Route::Kind::Health:
            return respondText(http::status::ok, "ok", false);
        case Route::Kind::Metrics:
            m_body = m_state.metrics.text(m_state.tiles.queueLength(), m_state.tiles.cache().bytes(),
                                          m_state.tiles.cache().count());
            return respond(http::status::ok, "text/plain; version=0.0.4; charset=utf-8", "no-store");
        case Route::Kind::Settings:
            m_body = settingsJson(m_state.settings.limits);
            return respond(http::status::ok, "application/json", "no-cache");
        case Route::Kind::Page:
            return respond(http::status::ok, route.page->contentType, "no-cache", route.page->bytes);
        case Route::Kind::Tile:
            return requestTile(route);
        }
    }

    void requestTile(const Route &route)
    {
        m_etag = "\"" + m_state.settings.version + "/" + route.tileKey + "\"";
        const auto &request = m_parser->get();
        if (const auto found = request.find(http::field::if_none_match);
            found != request.end() && noneMatchNames(found->value(), m_etag)) {
            m_body.clear();
            return respond(http::status::not_modified, "", kTileCacheControl, {}, true);
        }
        m_waiting = true;
        auto self = shared_from_this();
        auto executor = m_stream.get_executor();
        m_ticket = m_state.tiles.request(route.tile, route.tileKey, [self, executor](TileResultPtr result) {
            net::post(executor, [self, result = std::move(result)]() mutable { self->onTile(std::move(result)); });
        });
        m_queueTimer.expires_after(m_state.settings.queueWait);
        m_queueTimer.async_wait([self](beast::error_code error) {
            if (!error)
                self->onQueueWait();
        });
        watchPeer();
    }

    // Readable while a tile is awaited: the client has gone (end of file or
    // an error), or it sends its next request early.
    void watchPeer()
    {
        m_stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            if (!self->m_waiting || error == net::error::operation_aborted)
                return;
            if (!error) {
                char byte;
                const ssize_t got = ::recv(self->m_stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (got > 0)
                    return;  // an early request: it waits in the socket for its turn
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return self->watchPeer();
            }
            self->clientGone();
        });
    }

    void clientGone()
    {
        m_waiting = false;
        m_state.tiles.withdraw(m_ticket);
        m_queueTimer.cancel();
        logAnswer(0, 0);
        closeNow();
    }

    void onQueueWait()
    {
        if (!m_waiting || !m_state.tiles.giveUpIfQueued(m_ticket))
            return;  // answered meanwhile, or being drawn now: that is waited for
        stopWaiting();
        respondText(http::status::service_unavailable, kQueueFullMessage, false, true);
    }

    void stopWaiting()
    {
        m_waiting = false;
        m_ticket = TileService::Ticket();
        m_queueTimer.cancel();
        beast::error_code ignored;
        m_stream.socket().cancel(ignored);
    }

    void onTile(TileResultPtr result)
    {
        if (!m_waiting)
            return;  // given up or gone before the answer came
        stopWaiting();
        switch (result->kind) {
        case TileResult::Kind::Picture:
            m_hold = result;
            m_body.clear();
            return respond(http::status::ok, "image/png", kTileCacheControl, result->png, true);
        case TileResult::Kind::Fault:
            return respondText(http::status::unprocessable_entity, result->message, false);
        case TileResult::Kind::Busy:
            return respondText(http::status::service_unavailable, result->message, false, true);
        case TileResult::Kind::Failed:
            return respondText(http::status::internal_server_error, result->message, false);
        }
    }

    void respondText(http::status status, const std::string &line, bool close, bool retryLater = false)
    {
        m_body = line + "\n";
        m_closeAfter = m_closeAfter || close;
        m_retryAfter = retryLater;
        respond(status, "text/plain; charset=utf-8", "no-store");
    }

    // Answers with body (m_body when none is given).
    void respond(http::status status, std::string_view contentType, std::string_view cacheControl,
                 std::optional<std::string_view> body = std::nullopt, bool withEtag = false)
    {
        const std::string_view bytes = body ? *body : std::string_view(m_body);
        m_response = Response(status, m_version);
        m_response.set(http::field::server, m_state.serverName);
        if (!contentType.empty())
            m_response.set(http::field::content_type, contentType);
        m_response.set(http::field::cache_control, cacheControl);
        if (withEtag)
            m_response.set(http::field::etag, m_etag);
        if (m_retryAfter)
            m_response.set(http::field::retry_after, kRetryAfterSeconds);
        if (status == http::status::method_not_allowed)
            m_response.set(http::field::allow, "GET, HEAD");
        m_response.keep_alive(m_keepAlive && !m_closeAfter);
        if (status != http::status::not_modified)
            m_response.content_length(bytes.size());
        if (!m_head && status != http::status::not_modified)
            m_response.body() = {bytes.data(), bytes.size()};
        m_status = static_cast<int>(status);
        m_sent = m_head ? 0 : bytes.size();
        m_stream.expires_after(m_state.settings.idleTimeout);
        m_serializer.emplace(m_response);
        http::async_write(m_stream, *m_serializer,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    void onWritten(beast::error_code error)
    {
        m_state.metrics.requestAnswered(m_status);
        logAnswer(m_status, m_sent);
        const bool close = m_closeAfter || !m_keepAlive;
        m_serializer.reset();
        m_response = Response();
        m_hold.reset();
        m_retryAfter = false;
        if (error)
            return closeNow();
        if (close)
            return lingerAndClose();
        m_firstRequest = false;
        awaitRequest();
    }

    void logAnswer(int status, std::size_t bytes)
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
        m_state.log(accessLogLine(m_peer, m_method, m_target, m_version, status, bytes, ms));
    }

    // Half-closes and reads what the client still sends, so that the answer
    // is not lost to a reset, then closes.
    void lingerAndClose()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kLinger);
        drain();
    }

    void drain()
    {
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return self->closeNow();
            self->drain();
        });
    }

    void closeNow()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    static constexpr const char *kTileCacheControl = "public, max-age=31536000, immutable";

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    HttpServer::State &m_state;
    net::steady_timer m_queueTimer;
    std::string m_peer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    bool m_firstRequest = true;

    // The request being answered.
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::string m_method;
    std::string m_target;
    unsigned m_version = 11;
    bool m_head = false;
    bool m_keepAlive = false;
    bool m_closeAfter = false;
    bool m_retryAfter = false;
    std::string m_etag;
    bool m_waiting = false;
    TileService::Ticket m_ticket;

    Response m_response;
    std::optional<http::response_serializer<http::span_body<const char>>> m_serializer;
    std::string m_body;
    TileResultPtr m_hold;  // the tile whose bytes are being sent
    int m_status = 0;
    std::size_t m_sent = 0;
};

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

void accept(HttpServer::State &state)
{
    state.acceptor.async_accept(net::make_strand(state.io), [&state](beast::error_code error, tcp::socket socket) {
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
        if (state.metrics.connections() >= state.settings.maxConnections) {
            state.metrics.connectionRefused();
            refuseConnection(socket, state.serverName);
        } else {
            std::make_shared<Session>(std::move(socket), state)->start();
        }
        accept(state);
    });
}

} // namespace

std::string accessLogLine(std::string_view peer, std::string_view method, std::string_view target, unsigned version,
                          int status, std::size_t bytes, double milliseconds)
{
    char tail[96];
    std::snprintf(tail, sizeof tail, " %s %zu %.1fms", status ? std::to_string(status).c_str() : "-", bytes,
                  milliseconds);
    const std::string request = method.empty() ? std::string("-")
                                               : printableText(method, 16) + " " + printableText(target, 512)
                                                     + " HTTP/" + std::to_string(version / 10) + "."
                                                     + std::to_string(version % 10);
    return std::string(peer) + " \"" + request + "\"" + tail;
}

bool noneMatchNames(std::string_view header, std::string_view etag)
{
    // A list of "*" or entity tags, each W/"..." or "...", separated by commas
    // and white space; a tag may hold commas itself.
    const std::string_view opaque = etag.starts_with("W/") ? etag.substr(2) : etag;
    std::size_t at = 0;
    while (at < header.size()) {
        const char c = header[at];
        if (c == ' ' || c == '\t' || c == ',') {
            ++at;
        } else if (c == '*') {
            return true;
        } else {
            if (header.substr(at, 2) == "W/")
                at += 2;
            if (at >= header.size() || header[at] != '"')
                return false;  // not a list of tags
            const std::size_t close = header.find('"', at + 1);
            if (close == std::string_view::npos)
                return false;
            if (header.substr(at, close + 1 - at) == opaque)
                return true;
            at = close + 1;
        }
    }
    return false;
}

HttpServer::HttpServer(const ServerSettings &settings, TileService &tiles, Metrics &metrics, const PageFiles &pages)
    : m_state(std::make_unique<State>(settings, tiles, metrics, pages))
{
}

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
    beast::error_code error;
    return m_state->acceptor.local_endpoint(error).port();
}

void HttpServer::run()
{
    State &state = *m_state;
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
                state.io.stop();
        });
        state.stopTimer.expires_after(kStopGrace);
        state.stopTimer.async_wait([&state](beast::error_code) { state.io.stop(); });
    });
    std::vector<std::thread> threads;
    for (int i = 1; i < state.settings.ioThreads; ++i)
        threads.emplace_back([&state] { state.io.run(); });
    state.io.run();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace moravel::serve
