#include "serve/http_session.h"

#include "serve/http_fields.h"
#include "serve/request_route.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>

namespace moravel::serve {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A request's header, request line included, at most this long (431 or 414 beyond).
// The request line alone may take 8 KiB, as nginx's default buffers do,
// for the paths of the deepest tiles; the other fields as much again.
constexpr std::size_t kHeaderLimit = 16384;
// Bytes read ahead of a request; above the header limit, so that it is the limit that speaks.
constexpr std::size_t kBufferLimit = 2 * kHeaderLimit;
// How long a closing connection is given to take the last answer.
constexpr auto kLinger = std::chrono::seconds(1);
// How often a half-closed client waiting for a tile is looked at: whether it has gone.
constexpr auto kHalfClosedLook = std::chrono::milliseconds(50);

// Whether the connection has been reset: the peer has gone for good.
bool connectionReset(int socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state == TCP_CLOSE;
}

using Response = http::response<http::span_body<const char>>;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ServerState &state)
        : m_stream(std::move(socket)), m_buffer(kBufferLimit), m_state(state),
          m_queueTimer(m_stream.get_executor()), m_lookTimer(m_stream.get_executor())
    {
        beast::error_code error;
        const tcp::endpoint peer = m_stream.socket().remote_endpoint(error);
        m_peer = error ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
        m_state.metrics.connectionOpened();
    }

    ~Session() { m_state.metrics.connectionClosed(); }

    // Separate from the constructor because shared_from_this() works only once a shared pointer
    // owns the object.
    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->awaitRequest(); });
    }

private:
    // The first byte of the next request, within the read time-out on a new
    // connection and the idle time-out on a kept-alive one.
    void awaitRequest()
    {
        // Bytes left over from the last read may already hold a whole request. Waiting for the
        // socket here could then run into the time-out, as the client may send nothing more.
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
        m_folded = false;
        m_afterNewline = false;
        m_stream.expires_after(m_state.settings.readTimeout);
        parseHeader();
    }

    // Gives the parser what has come, and reads on until the header is whole.
    void parseHeader()
    {
        if (m_buffer.size() > 0) {
            beast::error_code error;
            const std::size_t used = m_parser->put(m_buffer.data(), error);
            lookForFolds(static_cast<const char *>(m_buffer.data().data()), used);
            m_buffer.consume(used);
            if (error != http::error::need_more)
                return onHeader(error);
        }
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                     self->m_buffer.commit(got);
                                     if (!error)
                                         return self->parseHeader();
                                     if (error == net::error::eof && self->m_parser->got_some())
                                         error = http::error::partial_message;
                                     self->onHeader(error);
                                 });
    }

    // An obsolete line fold is a line of the header that begins with a
    // space or a tab; the parser takes it, RFC 9112 lets a server refuse it.
    void lookForFolds(const char *bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_afterNewline && (bytes[i] == ' ' || bytes[i] == '\t'))
                m_folded = true;
            m_afterNewline = bytes[i] == '\n';
        }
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
        if (m_folded)
            return respondText(http::status::bad_request, "a header line is folded (obsolete line folding)", true);
        if (const char *problem = framingProblem(request))
            return respondText(http::status::bad_request, problem, true);
        if (request.method() != http::verb::get && !m_head)
            return respondText(http::status::method_not_allowed, "only GET and HEAD are served", true);
        if (m_parser->is_done())
            return onRequest();
        if (!m_parser->chunked())
            return respondText(http::status::bad_request, "a request here has no body", true);
        // An empty chunked body is no body: read it to its end.
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e)
                return self->respondText(http::status::bad_request, "a request here has no body", true);
            self->onRequest();
        });
    }

    // What is wrong with how the request says where it ends, or null: a
    // Transfer-Encoding other than one "chunked" (RFC 9112: a server cannot
    // know where such a body ends), beside a Content-Length, or in HTTP/1.0.
    static const char *framingProblem(const http::request<http::empty_body> &request)
    {
        const auto [first, last] = request.equal_range(http::field::transfer_encoding);
        if (first == last)
            return nullptr;
        if (request.version() < 11)
            return "Transfer-Encoding in an HTTP/1.0 request";
        if (std::next(first) != last || !isChunked(first->value()))
            return "the only transfer coding understood is chunked";
        if (request.find(http::field::content_length) != request.end())
            return "a request with both Transfer-Encoding and Content-Length";
        return nullptr;
    }

    static bool isChunked(std::string_view value)
    {
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return beast::iequals(value, "chunked");
    }

    void onRequest()
    {
        Route route = routeRequest(m_method, m_target, m_state.pages, m_state.settings.limits);
        switch (route.kind) {
        case Route::Kind::Refused:
            return respondText(static_cast<http::status>(route.status), route.message, route.status == 414);
        case Route::Kind::Health:
            return respondText(http::status::ok, "ok", false);
        case Route::Kind::Metrics: {
            const OrbitCacheGauges orbits = m_state.tiles.orbits().gauges();
            m_body = m_state.metrics.text(m_state.tiles.queueGauges(), m_state.tiles.cache().bytes(),
                                          m_state.tiles.cache().count(), orbits.bytes, orbits.entries);
            return respond(http::status::ok, "text/plain; version=0.0.4; charset=utf-8", "no-store");
        }
        case Route::Kind::Settings:
            m_body = settingsJson(m_state.settings.limits);
            return respond(http::status::ok, "application/json", "no-cache");
        case Route::Kind::Page:
            return respondPage(*route.page);
        case Route::Kind::Tile:
            return requestTile(route);
        case Route::Kind::Moved:
            m_location = route.location;
            m_body = route.message + "\n";
            return respond(http::status::moved_permanently, "text/plain; charset=utf-8", kTileCacheControl);
        }
    }

    // A page's file, compressed when the client takes gzip, with the strong
    // entity tag of the form sent; 304 when the client has that form already.
    void respondPage(const PageFile &page)
    {
        const auto &request = m_parser->get();
        const auto accepted = request.find(http::field::accept_encoding);
        const bool gzip = page.gzipped && accepted != request.end() && acceptsGzip(accepted->value());
        m_etag = gzip ? page.gzipEtag : page.etag;
        m_encoding = gzip ? "gzip" : "";
        m_vary = page.gzipped.has_value();
        if (const auto found = request.find(http::field::if_none_match);
            found != request.end() && noneMatchNames(found->value(), m_etag)) {
            m_body.clear();
            return respond(http::status::not_modified, "", "no-cache", {}, true);
        }
        respond(http::status::ok, page.contentType, "no-cache", gzip ? *page.gzipped : page.bytes, true);
    }

    void requestTile(const Route &route)
    {
        // With version 1.0 and tile key k the tag is "1.0/k", quotes included. A new version
        // therefore changes the tag, and a copy cached under the old one no longer matches.
        m_etag = "\"" + m_state.settings.version + "/" + route.tileKey + "\"";
        const auto &request = m_parser->get();
        if (const auto found = request.find(http::field::if_none_match);
            found != request.end() && noneMatchNames(found->value(), m_etag)) {
            // Answered before the tile service is asked, so a match costs no drawing. The {}
            // leaves the body unset and respond() falls back on m_body, which is emptied so that
            // no older text is counted as sent.
            m_body.clear();
            return respond(http::status::not_modified, "", kTileCacheControl, {}, true);
        }
        m_waiting = true;
        auto self = shared_from_this();
        auto executor = m_stream.get_executor();
        // The callback only posts, so it may be called from any thread. As this function runs on
        // the strand, onTile cannot start before it returns, when m_ticket and the timer are set.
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

    // Readable while a tile is awaited: the client has gone (an error), has
    // closed its side (end of file), or sends its next request early.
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
                if (got == 0)
                    return self->peerClosedItsSide();
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return self->watchPeer();
            }
            self->clientGone();
        });
    }

    // The end of the client's side: it has gone, or it has only half-closed
    // the connection and still reads. Nothing on our side tells them apart
    // until we send, so the answer's first bytes go out now ("HTTP/1.1 ",
    // the same for every status): a client that reads takes them as the
    // beginning of its answer; a closed socket answers them with a reset.
    void peerClosedItsSide()
    {
        m_closeAfter = true;  // no request can follow
        m_prefix = m_version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        const ssize_t sent = ::send(m_stream.socket().native_handle(), m_prefix.data(), m_prefix.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent != ssize_t(m_prefix.size())) {
            m_prefix.clear();
            return clientGone();
        }
        lookForReset();
    }

    void lookForReset()
    {
        if (connectionReset(m_stream.socket().native_handle()))
            return clientGone();
        m_lookTimer.expires_after(kHalfClosedLook);
        m_lookTimer.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error && self->m_waiting)
                self->lookForReset();
        });
    }

    void clientGone()
    {
        m_waiting = false;
        m_state.tiles.withdraw(m_ticket);
        m_queueTimer.cancel();
        m_lookTimer.cancel();
        logAnswer(0, 0);
        closeNow();
    }

    void onQueueWait()
    {
        if (!m_waiting || !m_state.tiles.giveUpIfQueued(m_ticket))
            return;  // answered meanwhile, or being drawn now: that is waited for
        stopWaiting();
        respondText(http::status::service_unavailable, kWaitedTooLongMessage, false,
                    m_state.tiles.retryAfterSeconds());
    }

    void stopWaiting()
    {
        m_waiting = false;
        m_ticket = TileService::Ticket();
        m_queueTimer.cancel();
        m_lookTimer.cancel();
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
            return respondText(http::status::service_unavailable, result->message, false,
                               std::max(result->retryAfterSeconds, 1));
        case TileResult::Kind::Failed:
            return respondText(http::status::internal_server_error, result->message, false);
        }
    }

    // retryAfter: the seconds a 503 asks the client to wait (0: none).
    void respondText(http::status status, const std::string &line, bool close, int retryAfter = 0)
    {
        m_body = line + "\n";
        m_closeAfter = m_closeAfter || close;
        m_retryAfter = retryAfter;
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
        if (!m_encoding.empty() && status != http::status::not_modified)
            m_response.set(http::field::content_encoding, m_encoding);
        if (m_vary)
            m_response.set(http::field::vary, "Accept-Encoding");
        if (m_retryAfter > 0)
            m_response.set(http::field::retry_after, std::to_string(m_retryAfter));
        if (status == http::status::method_not_allowed)
            m_response.set(http::field::allow, "GET, HEAD");
        if (!m_location.empty())
            m_response.set(http::field::location, m_location);
        m_response.keep_alive(m_keepAlive && !m_closeAfter);
        if (status != http::status::not_modified)
            m_response.content_length(bytes.size());
        if (!m_head && status != http::status::not_modified)
            m_response.body() = {bytes.data(), bytes.size()};
        m_status = static_cast<int>(status);
        m_sent = m_head ? 0 : bytes.size();
        m_stream.expires_after(m_state.settings.idleTimeout);
        m_serializer.emplace(m_response);
        if (!m_prefix.empty() && !skipPrefix())
            return closeNow();
        http::async_write(m_stream, *m_serializer,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    // The answer's first bytes went out already (peerClosedItsSide): the
    // serializer begins after them.
    bool skipPrefix()
    {
        bool same = false;
        beast::error_code error;
        m_serializer->next(error, [&](beast::error_code &, const auto &buffers) {
            std::string first(m_prefix.size(), '\0');
            same = net::buffer_copy(net::buffer(first), buffers) == first.size() && first == m_prefix;
        });
        if (error || !same)
            return false;
        m_serializer->consume(m_prefix.size());
        return true;
    }

    void onWritten(beast::error_code error)
    {
        m_state.metrics.requestAnswered(m_status);
        logAnswer(m_status, m_sent);
        const bool close = m_closeAfter || !m_keepAlive;
        m_serializer.reset();
        m_response = Response();
        m_hold.reset();
        m_retryAfter = 0;
        m_location.clear();
        m_prefix.clear();
        m_encoding.clear();
        m_vary = false;
        if (error)
            return closeNow();
        if (close)
            return lingerAndClose();
        m_firstRequest = false;
        awaitRequest();
    }

    void logAnswer(int status, std::size_t bytes)
    {
        if (m_state.settings.quiet)
            return;  // not even the line is made
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
        m_state.log(accessLogLine(m_peer, m_method, m_target, m_version, status, bytes, ms));
    }

    // Half-closes and reads what the client still sends, so that the answer
    // is not lost to a reset, then closes.
    void lingerAndClose()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // One deadline for the whole drain: drain() does not renew it, so a client that keeps
        // sending is still cut off after a second.
        m_stream.expires_after(kLinger);
        drain();
    }

    void drain()
    {
        // The bytes read are never committed, so the buffer stays empty and the same space serves
        // each read. End of file, an error or the deadline ends the loop.
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return self->closeNow();
            self->drain();
        });
    }

    // Starts no new operation, so the session goes once the handlers still pending have let go of
    // it.
    void closeNow()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    static constexpr const char *kTileCacheControl = "public, max-age=31536000, immutable";

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    ServerState &m_state;
    net::steady_timer m_queueTimer;
    net::steady_timer m_lookTimer;  // a half-closed client's
    std::string m_peer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    bool m_folded = false;        // the header had an obsolete line fold
    bool m_afterNewline = false;  // the last byte given to the parser was a newline
    bool m_firstRequest = true;

    // The request being answered.
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::string m_method;
    std::string m_target;
    unsigned m_version = 11;
    bool m_head = false;
    bool m_keepAlive = false;
    bool m_closeAfter = false;
    int m_retryAfter = 0;
    std::string m_location;  // Location of a redirect
    std::string m_etag;
    std::string m_encoding;  // Content-Encoding of the body, when compressed
    bool m_vary = false;     // the answer depends on Accept-Encoding
    std::string m_prefix;    // the answer's beginning, sent already to a half-closed client
    bool m_waiting = false;
    TileService::Ticket m_ticket;

    Response m_response;
    std::optional<http::response_serializer<http::span_body<const char>>> m_serializer;
    std::string m_body;
    TileResultPtr m_hold;  // the tile whose bytes are being sent
    int m_status = 0;
    std::size_t m_sent = 0;
};

} // namespace

// The pointer made here is dropped on return; the handler that start() submits keeps the session
// alive.
void startSession(tcp::socket socket, ServerState &state)
{
    std::make_shared<Session>(std::move(socket), state)->start();
}

} // namespace moravel::serve
