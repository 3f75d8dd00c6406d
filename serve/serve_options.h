#pragma once

// moravel-serve's command line as a pure function, in moravel-render's
// style: options in any order, a repeated one takes its last value,
// "--help" and "--version" act as soon as they are met, and a bad argument
// is one line naming it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moravel::serve {

inline constexpr std::string_view kProgramName = "moravel-serve";
inline constexpr std::string_view kHelpHint = "Try 'moravel-serve --help'.";

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // it could not listen, or its files are missing
inline constexpr int kExitUsage = 2;    // a bad command line

inline constexpr int kMaxThreads = 1024;

struct ServeOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8080;
    std::optional<int> threads;          // none: one per processor the process may use
    std::int64_t cacheMegabytes = 256;
    std::int64_t orbitCacheMegabytes = 256;
    std::int32_t maxIterations = 100000;
    std::int32_t maxConnections = 1024;
    double readTimeout = 10;             // seconds to read a request, once it has begun
    double idleTimeout = 30;             // seconds a kept-alive connection may wait for its next request
    double queueWait = 10;               // seconds a tile may wait in the queue before 503
    double oldestFirstAfter = 0.5;       // seconds after which a waiting tile goes before newer ones
    std::optional<std::int32_t> maxQueue;  // tiles waiting at most; none: 64 a render thread
    bool quiet = false;
};

struct ParsedServeCommandLine {
    enum class Action { Serve, ShowHelp, ShowVersion, Reject };
    Action action = Action::Reject;
    ServeOptions options;  // for Serve
    std::string error;     // for Reject
};

ParsedServeCommandLine parseServeArguments(std::span<const std::string_view> arguments);

// HOST:PORT, [IPV6]:PORT; the port 0 .. 65535 (0: any free one).
bool parseListenAddress(std::string_view text, std::string &host, std::uint16_t &port);

// The full --help text, ending in a newline.
std::string_view serveUsageText();

} // namespace moravel::serve
