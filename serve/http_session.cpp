/*
 * Runs one connection as a chain of asynchronous steps: wait for a byte, read the header, route
 * it, answer, then either wait for the next request or drain and close. A tile request leaves the
 * chain while the tile service works and comes back through a post to the connection's strand.
 * Handlers run on that strand, so the members need no lock. One request is handled at a time, and
 * the members that describe it are reused for the next.
 */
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
#include <optional>
#include <sys/socket.h>

namespace moravel::serve {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A request's header, request line included, at most this long (431 or 414 beyond).
constexpr std::size_t kHeaderLimit = 8192;
// Bytes read ahead of a request; above the header limit, so that it is the limit that speaks.
constexpr std::size_t kBufferLimit = 2 * kHeaderLimit;
// How long a closing connection is given to take the last answer.
constexpr auto kLinger = std::chrono::seconds(1);

using Response = http::response<http::span_body<const char>>;

// Owned by its pending handlers: each holds a shared pointer to the session, which is destroyed
// when the last of them is gone.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ServerState &state)
        : m_stream(std::move(socket)), m_buffer(kBufferLimit), m_state(state),
          m_queueTimer(m_stream.get_executor())
    {
        beast::error_code error;
        const tcp::endpoint peer = m_stream.socket().remote_endpoint(error);
        m_peer = error ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
        // Paired with the destructor, so the open count covers the session's whole life, lingering
        // included.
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
        // A parser serves one message only, so each request gets a new one.
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        // Replaces the deadline set for the first byte. With the default settings a kept-alive
        // client has 30 s to begin a request and then 10 s to finish its header.
        m_stream.expires_after(m_state.settings.readTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    void onHeader(beast::error_code error)
    {
        // The time is taken when the header has ended, so the logged duration leaves out how long
        // the client took to send it. Clearing the method and target keeps a malformed request
        // from being logged under the previous request's line.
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
        // The client left or ran out of time, so there is nobody to answer: the connection closes
        // without a response or a log line.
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
        // This and the next refusal close the connection, since a body is never read here and its
        // bytes would be taken for the next request.
        if (request.method() != http::verb::get && !m_head)
            return respondText(http::status::method_not_allowed, "only GET and HEAD are served", true);
        // Done straight after the header means that no body follows. A GET with Content-Length: 5
        // is not done and gets 400.
        if (!m_parser->is_done())
            return respondText(http::status::bad_request, "a request here has no body", true);

        Route route = routeRequest(m_method, m_target, m_state.pages, m_state.settings.limits);
        switch (route.kind) {
        case Route::Kind::Refused:
            return respondText(static_cast<http::status>(route.status), route.message, route.status == 414);
        case Route::Kind::Health:
            return respondText(http::status::ok, "ok", false);
        case Route::Kind::Metrics:
            // The text is kept in m_body rather than a local because the write goes on after this
            // function has returned.
            m_body = m_state.metrics.text(m_state.tiles.queueLength(), m_state.tiles.cache().bytes(),
                                          m_state.tiles.cache().count());
            return respond(http::status::ok, "text/plain; version=0.0.4; charset=utf-8", "no-store");
        case Route::Kind::Settings:
            m_body = settingsJson(m_state.settings.limits);
            return respond(http::status::ok, "application/json", "no-cache");
        case Route::Kind::Page:
            // Sent from where route.page points, without passing through m_body, so the page files
            // must outlive the write.
            return respond(http::status::ok, route.page->contentType, "no-cache", route.page->bytes);
        case Route::Kind::Tile:
            return requestTile(route);
        }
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

    // Readable while a tile is awaited: the client has gone (end of file or
    // an error), or it sends its next request early.
    void watchPeer()
    {
        // Waits on the socket itself and not through m_stream, so the stream's deadline does not
        // end a long drawing.
        m_stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            if (!self->m_waiting || error == net::error::operation_aborted)
                return;
            if (!error) {
                char byte;
                // Peeking leaves the byte in the socket for the next header read, and MSG_DONTWAIT
                // keeps the I/O thread from blocking. A result of 0 is end of file and counts as
                // the client having gone.
                const ssize_t got = ::recv(self->m_stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                // Watching ends here, because the socket stays readable and another wait would
                // fire at once, over and over.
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
        // Cleared first, so that a tile result or timer handler already on its way finds nobody
        // waiting and returns.
        m_waiting = false;
        m_state.tiles.withdraw(m_ticket);
        m_queueTimer.cancel();
        // Status 0 is logged as "-". requestAnswered is not called, since no response was sent.
        logAnswer(0, 0);
        closeNow();
    }

    void onQueueWait()
    {
        // m_waiting covers a timer that had already fired when it was cancelled: its handler still
        // arrives without an error. When giveUpIfQueued says no, the session stays waiting and
        // onTile answers later.
        if (!m_waiting || !m_state.tiles.giveUpIfQueued(m_ticket))
            return;  // answered meanwhile, or being drawn now: that is waited for
        stopWaiting();
        respondText(http::status::service_unavailable, kQueueFullMessage, false, true);
    }

    // Ends the wait for a tile, and must run before the answer is written: cancel() stops every
    // pending operation on the socket, which would include the write. What it is meant to stop is
    // the wait started by watchPeer.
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
            // The response refers to the picture's bytes without copying them, so the result is
            // held until onWritten.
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
        // Never reset: once an answer has asked for the close, the connection ends after it.
        m_closeAfter = m_closeAfter || close;
        m_retryAfter = retryLater;
        respond(status, "text/plain; charset=utf-8", "no-store");
    }

    // Answers with body (m_body when none is given).
    void respond(http::status status, std::string_view contentType, std::string_view cacheControl,
                 std::optional<std::string_view> body = std::nullopt, bool withEtag = false)
    {
        // An empty body that was passed in is sent as empty; only an absent one falls back on
        // m_body.
        const std::string_view bytes = body ? *body : std::string_view(m_body);
        // A member, because the serializer and the asynchronous write refer to it until onWritten.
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
        // A HEAD answer states the length that GET would have but carries no bytes: for a page of
        // 500 bytes it says Content-Length: 500, and 0 is logged as sent. A 304 has neither length
        // nor body.
        if (status != http::status::not_modified)
            m_response.content_length(bytes.size());
        if (!m_head && status != http::status::not_modified)
            m_response.body() = {bytes.data(), bytes.size()};
        m_status = static_cast<int>(status);
        m_sent = m_head ? 0 : bytes.size();
        // Bounds the sending of the answer, so a client that stops reading cannot hold the session
        // for ever.
        m_stream.expires_after(m_state.settings.idleTimeout);
        m_serializer.emplace(m_response);
        http::async_write(m_stream, *m_serializer,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    void onWritten(beast::error_code error)
    {
        // Counted and logged even when the write failed, with the status and size that were meant
        // to be sent.
        m_state.metrics.requestAnswered(m_status);
        logAnswer(m_status, m_sent);
        const bool close = m_closeAfter || !m_keepAlive;
        // Released in order of dependence: the serializer refers to the response, and the
        // response's body may refer to the held tile.
        m_serializer.reset();
        m_response = Response();
        m_hold.reset();
        // Reset here because respond() reads it for every answer, while only respondText sets it.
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
    // Used by the destructor too, so the state's metrics must still exist when the last session
    // goes.
    ServerState &m_state;
    // Built on the stream's executor, so its handler runs on the strand with the others.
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
    // True from the tile request until its answer, the give-up or the client's departure;
    // whichever comes first clears it, and the others then do nothing.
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
