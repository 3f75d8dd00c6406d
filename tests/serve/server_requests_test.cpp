// The real server over real sockets: bad requests, the headers of
// immutable tiles, one render for many requests, clients that go or stay
// silent, a full queue, the connection limit and the stop by a signal.

#include "serve_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <zlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

// The parts are kind, iterations, c, paint, level, X and Y. Level 2 with X 1 and Y 1 is the square
// from re -1 to 0 and im 0 to 1.
const std::string kTile = "/v1/mandelbrot2/300/0,0/1,3,7/2/1/1.png";
// A tile of the Mandelbrot set's inside at a huge count: it takes minutes,
// so it is being drawn for as long as a test needs (with the limit raised).
const std::string kNoLimit = "2147483647";
// The 2,000,000,000 iterations lie just under kNoLimit. A server started with a lower
// --max-iterations would answer 400 instead of drawing.
const std::string kEndlessTile = "/v1/mandelbrot2/2000000000/0,0/grey/2/1/1.png";

// Each call asks on a new connection, which the server counts among its open ones.
std::string metricsOf(const ServeProcess &server) { return httpGet(server.port(), "/metrics").body; }

// A gzip stream inflated by zlib; empty when it is not one.
std::string gunzip(const std::string &packed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    std::string out;
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

TEST(ServerRequests, BadRequestsGetAOneLineAnswer)
{
    ServeProcess server({"--threads", "1", "--quiet", "--max-iterations", "1000"});
    struct Case {
        std::string request;
        int status;
    };
    const std::string tail = " HTTP/1.1\r\nHost: t\r\n\r\n";
    const Case cases[] = {
        {"GET /nothing" + tail, 404},
        {"GET /v1/newton/100/0,0/grey/0/0/0.png" + tail, 404},
        {"GET /v1/julia/x/0,0/grey/0/0/0.png" + tail, 400},
        {"GET /v1/julia/1001/0,0/grey/0/0/0.png" + tail, 400},
        {"GET /v1/julia/100/0,0/grey/47/0/0.png" + tail, 404},
        {"GET /v1/julia/100/0,0/grey/3/8/0.png" + tail, 404},
        {"GET /../../../../etc/passwd" + tail, 404},
        {"GET /explore/%2e%2e/%2e%2e/%2e%2e/etc/passwd" + tail, 404},
        {"GET /openseadragon/../../../../etc/passwd" + tail, 404},
        {"GET /etc/passwd" + tail, 404},
        {"GET http://t/etc/passwd" + tail, 400},
        {std::string("GET /explore/index.html\0/x", 26) + tail, 400},
        {"POST /" + tail, 405},
        {"DELETE /v1/julia/100/0,0/grey/0/0/0.png" + tail, 405},
        {"BREW / HTTP/1.1\r\nHost: t\r\n\r\n", 405},
        {"GET /" + std::string(8176, 'a') + tail, 414},   // one above the longest target
        {"GET /" + std::string(18000, 'a') + tail, 414},  // above the whole header's limit
        {"GET / HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(17000, 'b') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc", 400},
        // Transfer codings other than one "chunked" (RFC 9112), and obsolete line folds.
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nX-A: a\r\n b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: t\r\nX-A: a\r\n\tb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n Host: t\r\n\r\n", 400},
        {"GET / HTTP/9.9\r\n\r\n", 400},
        {"GARBAGE\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        const HttpAnswer answer = httpExchange(server.port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.request.substr(0, 80);
        ASSERT_FALSE(answer.body.empty()) << c.request.substr(0, 80);
        EXPECT_EQ(answer.body.find('\n'), answer.body.size() - 1) << answer.body;
        EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(httpExchange(server.port(), "POST / HTTP/1.1\r\nHost: t\r\n\r\n").header("allow"), "GET, HEAD");
    // An empty chunked body is no body at all.
    EXPECT_EQ(httpExchange(server.port(),
                           "GET /healthz HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n")
                  .status,
              200);
    // The page is there, and the server goes on.
    const HttpAnswer page = httpGet(server.port(), "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(httpGet(server.port(), "/healthz").body, "ok\n");
}

TEST(ServerRequests, TilesAreImmutable)
{
    ServeProcess server({"--threads", "2", "--quiet"});
    const HttpAnswer first = httpGet(server.port(), kTile);
    ASSERT_EQ(first.status, 200);
    // 31536000 seconds are 365 days.
    EXPECT_EQ(first.header("cache-control"), "public, max-age=31536000, immutable");
    const std::string etag = first.header("etag");
    // After "2.0/" the tag repeats the tile's parameters as the path has them, without /v1/ and
    // .png. It follows from the address, not from the image bytes.
    EXPECT_EQ(etag, "\"2.0/mandelbrot2/300/0,0/1,3,7/2/1/1\"");
    // The same parameters spelt otherwise are the same tile.
    const HttpAnswer spelt = httpGet(server.port(), "/v1/mandelbrot2/3e2/0.0,-0/1,3.0,7/2/1/1.png");
    EXPECT_EQ(spelt.status, 400);  // "3e2" is no whole number
    // +300 is read as 300, 0.0 and 0e5 as 0, 3.0 as 3 and 01 as 1, so the tag comes out the same.
    const HttpAnswer same = httpGet(server.port(), "/v1/mandelbrot2/+300/0.0,0e5/1,3.0,7/2/01/1.png");
    EXPECT_EQ(same.header("etag"), etag);
    // Compared inside EXPECT_TRUE, so a failure does not print two PNG files.
    EXPECT_TRUE(same.body == first.body);

    // If-None-Match may list several tags; the one that matches is second here, so looking at the
    // first alone would send the tile again.
    const HttpAnswer notModified = httpGet(server.port(), kTile, "If-None-Match: \"x\", " + etag + "\r\n");
    EXPECT_EQ(notModified.status, 304);
    EXPECT_EQ(notModified.header("etag"), etag);
    EXPECT_TRUE(notModified.body.empty());
    EXPECT_EQ(httpGet(server.port(), kTile, "If-None-Match: \"other\"\r\n").status, 200);

    const HttpAnswer head = httpExchange(server.port(), "HEAD " + kTile + " HTTP/1.1\r\nHost: t\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    // A HEAD states the size the GET's body would have, though no body follows.
    EXPECT_EQ(head.header("content-length"), std::to_string(first.body.size()));
    EXPECT_EQ(head.header("etag"), etag);
    EXPECT_TRUE(head.body.empty());
    // Two requests on one kept-alive connection, the second after the HEAD's empty body.
    const int fd = connectTo(server.port());
    EXPECT_EQ(httpExchange(fd, "HEAD " + kTile + " HTTP/1.1\r\nHost: t\r\n\r\n", true).status, 200);
    // Bytes of a body left on the connection after the HEAD would be read as the start of this
    // answer, and parsing would fail.
    EXPECT_TRUE(httpExchange(fd, "GET " + kTile + " HTTP/1.1\r\nHost: t\r\n\r\n").body == first.body);
    close(fd);
}

TEST(ServerRequests, ADeepTileSpeltOtherwiseIsMovedToItsOnePath)
{
    ServeProcess server({"--threads", "1", "--quiet"});
    const std::string onePath = "/v1/deep/4/mandelbrot2/100/0,0/grey/1/1/0.png";
    for (const bool head : {false, true}) {
        const HttpAnswer moved = httpExchange(server.port(),
                                              std::string(head ? "HEAD" : "GET")
                                                  + " /v1/deep/4.0/mandelbrot2/+100/0,0/grey/1/1/0.png HTTP/1.1\r\n"
                                                    "Host: t\r\n\r\n",
                                              head);
        EXPECT_EQ(moved.status, 301);
        EXPECT_EQ(moved.header("location"), onePath);
        EXPECT_EQ(moved.header("cache-control"), "public, max-age=31536000, immutable");
        EXPECT_EQ(moved.body, head ? "" : "this tile's path is " + onePath + "\n");
    }
    EXPECT_EQ(httpGet(server.port(), onePath).status, 200);
    EXPECT_EQ(metricValue(metricsOf(server), "moravel_tiles_rendered_total"), 1);  // nothing drawn for a redirect
}

TEST(ServerRequests, ManyRequestsForATileRenderItOnce)
{
    ServeProcess server({"--threads", "4", "--quiet"});
    const std::string tile = "/v1/julia/3000/0.104945,0.788569/grey/1/1/0.png";
    std::vector<std::thread> clients;
    // All elements exist before the threads start and each thread writes only its own, so no lock
    // is needed. The vector must not grow while they run.
    std::vector<HttpAnswer> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = httpGet(server.port(), tile); });
    // The answers may be read only after every thread has been joined.
    for (std::thread &client : clients)
        client.join();
    for (const HttpAnswer &answer : answers) {
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.body == answers[0].body);
    }
    const std::string metrics = metricsOf(server);
    EXPECT_EQ(metricValue(metrics, "moravel_tiles_rendered_total"), 1) << metrics;
    // How the eight requests split into hits and misses depends on their timing; only the sum is
    // certain. The request for /metrics is not part of it.
    EXPECT_EQ(metricValue(metrics, "moravel_tile_cache_hits_total") + metricValue(metrics, "moravel_tile_cache_misses_total"), 8);
    EXPECT_EQ(httpGet(server.port(), tile).status, 200);
    EXPECT_EQ(metricValue(metricsOf(server), "moravel_tiles_rendered_total"), 1);
    // The ninth request came when the tile was long finished, so at least this one is a hit.
    EXPECT_GE(metricValue(metricsOf(server), "moravel_tile_cache_hits_total"), 1);
}

TEST(ServerRequests, ATileWhoseClientHasGoneIsNotRendered)
{
    ServeProcess server({"--threads", "1", "--max-iterations", kNoLimit, "--quiet"});
    // The one thread draws the endless tile (it has left the queue for the
    // thread); a second tile waits behind it.
    const int drawing = connectTo(server.port());
    const int waiting = connectTo(server.port());
    const std::string request = " HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_TRUE(sendText(drawing, "GET " + kEndlessTile + request));
    ASSERT_TRUE(metricReaches(server.port(), "moravel_tile_queue_wait_seconds_count", 1)) << metricsOf(server);
    const std::string queued = "/v1/julia/100/0,0/grey/3/3/3.png";
    ASSERT_TRUE(sendText(waiting, "GET " + queued + request));
    ASSERT_TRUE(metricReaches(server.port(), "moravel_tile_queue_length", 1)) << metricsOf(server);
    // Both clients go: the queued tile leaves the queue, the endless one is stopped.
    close(waiting);
    close(drawing);
    EXPECT_TRUE(metricReaches(server.port(), "moravel_tiles_dropped_total", 2)) << metricsOf(server);
    EXPECT_EQ(metricValue(metricsOf(server), "moravel_tile_queue_length"), 0);
    // The thread is free again: another tile is drawn without waiting for
    // the endless one, which would hold the thread for hours.
    const int next = connectTo(server.port());
    ASSERT_TRUE(sendText(next, "GET /v1/julia/100/0,0/grey/3/4/4.png" + request));
    ASSERT_TRUE(metricReaches(server.port(), "moravel_tiles_rendered_total", 1)) << metricsOf(server);
    EXPECT_EQ(httpExchange(next, "").status, 200);
    close(next);
    const std::string metrics = metricsOf(server);
    EXPECT_EQ(metricValue(metrics, "moravel_tiles_rendered_total"), 1) << metrics;
    EXPECT_EQ(metricValue(metrics, "moravel_tiles_dropped_total"), 2) << metrics;
    EXPECT_EQ(metricValue(metrics, "moravel_tile_queue_length"), 0) << metrics;
}

TEST(ServerRequests, ATileWaitingTooLongGets503)
{
    ServeProcess server({"--threads", "1", "--max-iterations", kNoLimit, "--quiet", "--queue-wait", "0.3"});
    const int drawing = connectTo(server.port());
    const std::string request = "GET " + kEndlessTile + " HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_TRUE(sendText(drawing, request));
    // Once the thread has taken the endless tile, the next one can only wait.
    ASSERT_TRUE(metricReaches(server.port(), "moravel_tile_queue_wait_seconds_count", 1)) << metricsOf(server);
    const HttpAnswer late = httpGet(server.port(), "/v1/julia/100/0,0/grey/3/3/3.png");
    EXPECT_EQ(late.status, 503);
    // Nothing drawn yet to measure a rate by: come back in a second.
    EXPECT_EQ(late.header("retry-after"), "1");
    EXPECT_FALSE(late.body.empty());
    // The tile being drawn is not given up: its client still waits.
    EXPECT_FALSE(closedByServer(drawing, 100ms));
    const std::string metrics = metricsOf(server);
    EXPECT_EQ(metricValue(metrics, "moravel_tile_requests_shed_total"), 1) << metrics;
    EXPECT_EQ(metricValue(metrics, "moravel_tiles_dropped_total"), 1) << metrics;  // the late one only
    close(drawing);
}

TEST(ServerRequests, AHalfClosedClientGetsItsAnswer)
{
    // A client that sends its whole request and then closes its side still
    // reads: it gets the tile (drawn for it, not from the cache), then the
    // connection closes. For HTTP/1.0 and 1.1, a tile and a page.
    ServeProcess server({"--threads", "2", "--quiet"});
    const std::string requests[] = {
        "GET /v1/julia/200/0.104945,0.788569/grey/2/1/1.png HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /v1/julia/200/0.104945,0.788569/grey/2/2/1.png HTTP/1.0\r\n\r\n",
        "HEAD /v1/julia/200/0.104945,0.788569/grey/2/1/2.png HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n",
    };
    for (const std::string &request : requests) {
        const bool head = request.starts_with("HEAD");
        const int fd = connectTo(server.port());
        ASSERT_TRUE(sendText(fd, request));
        shutdown(fd, SHUT_WR);
        const HttpAnswer answer = httpExchange(fd, "", head);
        EXPECT_EQ(answer.status, 200) << request;
        EXPECT_TRUE(closedByServer(fd, 5s)) << request;
        close(fd);
        if (request.starts_with("GET /v1/")) {
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            EXPECT_EQ(answer.header("content-type"), "image/png");
            EXPECT_TRUE(answer.body == httpGet(server.port(), path).body) << path;
        }
    }
    EXPECT_EQ(metricValue(metricsOf(server), "moravel_tiles_rendered_total"), 3);
}

TEST(ServerRequests, ThePagesFilesHaveStrongTagsAndAGzipForm)
{
    ServeProcess server({"--threads", "1", "--quiet"});
    for (const std::string path : {"/", "/explore/", "/explore/explore.js", "/openseadragon/openseadragon.min.js"}) {
        const HttpAnswer plain = httpGet(server.port(), path);
        ASSERT_EQ(plain.status, 200) << path;
        EXPECT_EQ(plain.header("content-encoding"), "");
        EXPECT_EQ(plain.header("vary"), "Accept-Encoding");
        EXPECT_EQ(plain.header("cache-control"), "no-cache");
        const std::string tag = plain.header("etag");
        ASSERT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << path << ": " << tag;

        const HttpAnswer packed = httpGet(server.port(), path, "Accept-Encoding: deflate, gzip;q=0.5\r\n");
        ASSERT_EQ(packed.status, 200) << path;
        EXPECT_EQ(packed.header("content-encoding"), "gzip") << path;
        EXPECT_LT(packed.body.size(), plain.body.size()) << path;
        EXPECT_TRUE(gunzip(packed.body) == plain.body) << path;
        const std::string packedTag = packed.header("etag");
        EXPECT_NE(packedTag, tag);  // another form, another strong tag
        EXPECT_EQ(packedTag.substr(0, 1), "\"");

        // Each form is revalidated by its own tag.
        const HttpAnswer same = httpGet(server.port(), path, "If-None-Match: " + tag + "\r\n");
        EXPECT_EQ(same.status, 304) << path;
        EXPECT_EQ(same.header("etag"), tag);
        EXPECT_TRUE(same.body.empty());
        EXPECT_EQ(httpGet(server.port(), path, "Accept-Encoding: gzip\r\nIf-None-Match: " + packedTag + "\r\n").status,
                  304);
        EXPECT_EQ(httpGet(server.port(), path, "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n").status,
                  200);
        EXPECT_EQ(httpGet(server.port(), path, "Accept-Encoding: gzip;q=0\r\n").header("content-encoding"), "");
    }
    EXPECT_TRUE(httpGet(server.port(), "/explore/").body == httpGet(server.port(), "/").body);
    // A picture is sent as it is.
    const HttpAnswer image = httpGet(server.port(), "/openseadragon/images/home_rest.png", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.header("content-encoding"), "");
    EXPECT_FALSE(image.header("etag").empty());
}

TEST(ServerRequests, IdleClientsDelayNoTileAndAreClosed)
{
    ServeProcess server({"--threads", "2", "--quiet", "--read-timeout", "3", "--idle-timeout", "3"});
    std::vector<int> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(connectTo(server.port()));
        ASSERT_GE(idle.back(), 0);
    }
    // Half of them begin a request and never end it.
    for (std::size_t i = 0; i < idle.size(); i += 2)
        ASSERT_TRUE(sendText(idle[i], "GET /v1/julia/100/0,0/grey/1/"));
    const HttpAnswer tile = httpGet(server.port(), kTile);
    EXPECT_EQ(tile.status, 200);
    // The tile came while the silent ones still held their connections.
    for (const int fd : idle)
        EXPECT_FALSE(closedByServer(fd, 0ms));
    // They are closed once their time is up, without an answer: a client
    // reading for one sees the end of the connection (and nothing else).
    EXPECT_EQ(httpExchange(idle.back(), "").status, 0);
    for (const int fd : idle) {
        EXPECT_TRUE(closedByServer(fd, 10s));
        close(fd);
    }
    // A connection is counted out after its socket is closed, so the count
    // may lag the ends the clients saw: it comes down to the one asking.
    EXPECT_TRUE(metricReaches(server.port(), "moravel_connections", 1)) << metricsOf(server);
}

TEST(ServerRequests, ConnectionsBeyondTheLimitAreRefused)
{
    ServeProcess server({"--threads", "1", "--quiet", "--max-connections", "3"});
    // The server takes connections in the order they came and counts each as
    // it takes it, so the fourth finds the three held ones counted.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(connectTo(server.port()));
    const HttpAnswer refused = httpGet(server.port(), "/healthz");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "too many open connections\n");
    // One held connection goes: there is room again once the server has seen
    // it go; until then a new one is refused, as it should be.
    close(held.back());
    held.pop_back();
    const auto end = std::chrono::steady_clock::now() + 2min;
    int status = 0;
    while ((status = httpGet(server.port(), "/healthz").status) == 503 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(status, 200);
    for (const int fd : held)
        close(fd);
}

TEST(ServerRequests, SigtermAndSigintStopItPromptly)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        ServeProcess server({"--threads", "1", "--max-iterations", kNoLimit});
        // A tile being drawn, one waiting, and an idle connection.
        const int drawing = connectTo(server.port());
        const std::string first = "GET " + kEndlessTile + " HTTP/1.1\r\nHost: t\r\n\r\n";
        ASSERT_TRUE(sendText(drawing, first));
        ASSERT_TRUE(metricReaches(server.port(), "moravel_tile_queue_wait_seconds_count", 1)) << server.log();
        const int waiting = connectTo(server.port());
        const std::string second = "GET /v1/julia/100/0,0/grey/3/3/3.png HTTP/1.1\r\nHost: t\r\n\r\n";
        ASSERT_TRUE(sendText(waiting, second));
        ASSERT_TRUE(metricReaches(server.port(), "moravel_tile_queue_length", 1)) << server.log();
        // Taken before the next ask for the metrics, which came after it.
        const int idle = connectTo(server.port());
        EXPECT_GE(metricValue(metricsOf(server), "moravel_connections"), 4);
        EXPECT_EQ(server.stop(signal, 5s), 0) << server.log();
        EXPECT_EQ(httpExchange(waiting, "").status, 503);
        EXPECT_TRUE(closedByServer(idle, 1s));
        EXPECT_LT(connectTo(server.port()), 0);  // no longer listening
        for (const int fd : {drawing, waiting, idle})
            close(fd);
    }
}

TEST(ServerRequests, TheAccessLogHasALinePerRequest)
{
    ServeProcess server({"--threads", "1"});
    EXPECT_EQ(httpGet(server.port(), "/healthz").status, 200);
    EXPECT_EQ(httpGet(server.port(), "/v1/julia/x/0,0/grey/0/0/0.png").status, 400);
    // The log is read after the server has ended, so no line can still be on its way.
    EXPECT_EQ(server.stop(SIGTERM, 5s), 0);
    const std::string log = server.log();
    // The 3 after the status is the size of the body "ok\n".
    EXPECT_NE(log.find("\"GET /healthz HTTP/1.1\" 200 3 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /v1/julia/x/0,0/grey/0/0/0.png HTTP/1.1\" 400 "), std::string::npos) << log;

    ServeProcess quiet({"--threads", "1", "--quiet"});
    EXPECT_EQ(httpGet(quiet.port(), "/healthz").status, 200);
    EXPECT_EQ(quiet.stop(SIGTERM, 5s), 0);
    EXPECT_EQ(quiet.log().find("healthz"), std::string::npos) << quiet.log();
}

} // namespace
} // namespace moravel::test
