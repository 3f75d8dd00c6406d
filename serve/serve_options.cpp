/*
 * Turns the command line into a ServeOptions, or into one error line. parseServeArguments looks
 * each argument up in the table of optionRules, takes the next argument as its value where the
 * rule asks for one, and lets the rule check and store it. The range checks sit in readWhole and
 * readSeconds, the address syntax in parseListenAddress. The help text at the end states the same
 * limits and defaults by hand, so a change to either belongs in both.
 */
#include "serve/serve_options.h"

#include "view/strict_number.h"

#include <array>
#include <cmath>
#include <functional>

namespace moravel::serve {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

using Apply = std::function<std::optional<std::string>(std::string_view value, ServeOptions &options)>;

// One row of the option table. apply returns nothing on success, or the complete error line, which
// parseServeArguments passes on unchanged; it gets an empty value when takesValue is false.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

// A whole number from low to high into *target, or the error line.
template <typename T>
std::optional<std::string> readWhole(std::string_view value, const char *what, std::int64_t low, std::int64_t high,
                                     T &target)
{
    // Text that is no number and a number out of range give the same message, e.g. "invalid cache
    // size '2000000' (a whole number from 0 to 1048576)". target is written only after the check,
    // so a rejected value leaves it as it was. The caller's bounds must fit T, because the cast
    // below does not check.
    const auto number = parseInt32(value);
    if (!number || *number < low || *number > high)
        return "invalid " + std::string(what) + " " + quoted(value) + " (a whole number from " + std::to_string(low)
               + " to " + std::to_string(high) + ")";
    target = static_cast<T>(*number);
    return std::nullopt;
}

std::optional<std::string> readSeconds(std::string_view value, const char *option, double &target)
{
    const auto seconds = parseReal(value);
    // Written as !(x > 0) rather than x <= 0 so that a NaN, for which every comparison is false,
    // is refused too. Infinity fails the upper bound, which is one day.
    if (!seconds || !(*seconds > 0) || *seconds > 86400)
        return "invalid time " + quoted(value) + " for " + option + " (seconds, more than 0 and at most 86400)";
    target = *seconds;
    return std::nullopt;
}

// The table is built on the first call and lives until the program ends, so pointers to its rows
// stay valid. The array size must equal the number of rows: too small does not compile, while too
// large leaves a row with an empty name and an empty apply, which throws when called. Lambdas that
// return either a string or nullopt need their return type spelt out; those that only pass on a
// helper's result do not.
const std::array<OptionRule, 12> &optionRules()
{
    static const std::array<OptionRule, 12> rules{{
        {"--listen", true,
         [](std::string_view v, ServeOptions &o) -> std::optional<std::string> {
             if (!parseListenAddress(v, o.host, o.port))
                 return "invalid address " + quoted(v) + " for --listen (HOST:PORT, e.g. 127.0.0.1:8080 or [::]:8080)";
             return std::nullopt;
         }},
        {"--threads", true,
         [](std::string_view v, ServeOptions &o) -> std::optional<std::string> {
             // o.threads is an optional, so the number is read into a plain int first and stored
             // only when valid. Until then it stays empty, which is how a count that was not given
             // remains distinguishable. --max-queue below does the same.
             int threads = 0;
             auto error = readWhole(v, "thread count", 1, kMaxThreads, threads);
             if (!error)
                 o.threads = threads;
             return error;
         }},
        {"--cache-mb", true,
         [](std::string_view v, ServeOptions &o) {
             return readWhole(v, "cache size", 0, 1048576, o.cacheMegabytes);
         }},
        {"--orbit-cache-mb", true,
         [](std::string_view v, ServeOptions &o) {
             return readWhole(v, "orbit cache size", 0, 1048576, o.orbitCacheMegabytes);
         }},
        {"--max-iterations", true,
         [](std::string_view v, ServeOptions &o) {
             return readWhole(v, "iteration limit", 1, 2147483647, o.maxIterations);
         }},
        {"--max-connections", true,
         [](std::string_view v, ServeOptions &o) {
             return readWhole(v, "connection limit", 1, 1000000, o.maxConnections);
         }},
        {"--read-timeout", true,
         [](std::string_view v, ServeOptions &o) { return readSeconds(v, "--read-timeout", o.readTimeout); }},
        {"--idle-timeout", true,
         [](std::string_view v, ServeOptions &o) { return readSeconds(v, "--idle-timeout", o.idleTimeout); }},
        {"--queue-wait", true,
         [](std::string_view v, ServeOptions &o) { return readSeconds(v, "--queue-wait", o.queueWait); }},
        {"--max-queue", true,
         [](std::string_view v, ServeOptions &o) -> std::optional<std::string> {
             std::int32_t tiles = 0;
             auto error = readWhole(v, "queue limit", 1, 1000000, tiles);
             if (!error)
                 o.maxQueue = tiles;
             return error;
         }},
        {"--oldest-first-after", true,
         [](std::string_view v, ServeOptions &o) {
             return readSeconds(v, "--oldest-first-after", o.oldestFirstAfter);
         }},
        {"--quiet", false,
         [](std::string_view, ServeOptions &o) -> std::optional<std::string> {
             o.quiet = true;
             return std::nullopt;
         }},
    }};
    return rules;
}

// Starts from a fresh result, whose action is Reject by default, so options accepted before the
// bad argument are not handed on.
ParsedServeCommandLine reject(std::string error)
{
    ParsedServeCommandLine result;
    result.error = std::move(error);
    return result;
}

} // namespace

bool parseListenAddress(std::string_view text, std::string &host, std::uint16_t &port)
{
    // The last colon separates the port, as an IPv6 host has colons of its own: "[::1]:80" splits
    // into "[::1]" and "80", and the host becomes "::1". "::1:80" is refused below because its
    // host part has a colon but no brackets. The host is not resolved or checked further here.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view name = text.substr(0, colon);
    if (name.starts_with('[')) {
        // At least three characters, so that "[]" with nothing inside is refused.
        if (!name.ends_with(']') || name.size() < 3)
            return false;
        name = name.substr(1, name.size() - 2);
    } else if (name.find(':') != std::string_view::npos) {
        return false;  // an IPv6 address needs its brackets
    }
    const std::string_view digits = text.substr(colon + 1);
    // Digits only, so a sign or a space never reaches parseInt32. Five digits still allow up to
    // 99999, hence the separate bound of 65535 below, which also makes the cast to 16 bits
    // lossless.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto number = parseInt32(digits);
    if (!number || *number > 65535)
        return false;
    // The outputs are written only once everything has passed, so --listen can hand over the
    // fields of its options directly.
    host = std::string(name);
    port = static_cast<std::uint16_t>(*number);
    return true;
}

// Expects the arguments without the program's name, which would be refused as an unexpected
// argument. An empty list gives Serve with the defaults.
ParsedServeCommandLine parseServeArguments(std::span<const std::string_view> arguments)
{
    ParsedServeCommandLine result;
    for (std::size_t next = 0; next < arguments.size(); ++next) {
        const std::string_view argument = arguments[next];
        // This returns before later arguments are looked at, but an earlier bad one has already
        // been refused: "--bogus --help" is an error.
        if (argument == "--help" || argument == "--version") {
            result.action = argument == "--help" ? ParsedServeCommandLine::Action::ShowHelp
                                                 : ParsedServeCommandLine::Action::ShowVersion;
            return result;
        }
        // The whole argument must equal the name, so "--threads=4" is an unknown option; the value
        // has to be an argument of its own.
        const OptionRule *rule = nullptr;
        for (const OptionRule &candidate : optionRules())
            if (candidate.name == argument)
                rule = &candidate;
        if (!rule)
            return reject((argument.starts_with('-') ? "unknown option " : "unexpected argument ") + quoted(argument));
        std::string_view value;
        if (rule->takesValue) {
            if (next + 1 == arguments.size())
                return reject("option " + quoted(argument) + " needs an argument");
            // Advancing next consumes the value, so the loop does not read it as an option.
            // Whatever follows is taken, even "--help": "--listen --help" fails as an invalid
            // address.
            value = arguments[++next];
        }
        if (auto error = rule->apply(value, result.options))
            return reject(std::move(*error));
    }
    result.action = ParsedServeCommandLine::Action::Serve;
    return result;
}

std::string_view serveUsageText()
{
    // A raw string literal lasts as long as the program, so the returned view never dangles. Every
    // line break and space in it is printed as it stands. The tile formulas can be checked with
    // L=1, X=1, Y=0: the real part runs from -2 + 4/2 = 0 to -2 + 8/2 = 2, the imaginary part from
    // 2 - 4/2 = 0 to 2, the upper right quarter of the square from -2 to 2.
    return R"(Usage: moravel-serve [OPTION]...
Serve Moravel's fractals over HTTP: exact tiles on demand, and an explorer
page for any web browser at http://HOST:PORT/.

  --listen HOST:PORT      the address to listen on (default 127.0.0.1:8080;
                          0.0.0.0:PORT or [::]:PORT for every interface)
  --threads N             threads rendering tiles, 1 to 1024, each tile on one
                          of them (default: the MORAVEL_THREADS variable, else
                          one per processor the process may use)
  --cache-mb M            memory for finished tiles in megabytes, 0 to 1048576;
                          the least recently used go first (default 256)
  --orbit-cache-mb M      memory for the deep tiles' reference orbits and their
                          tables in megabytes, 0 to 1048576 (default 256)
  --max-iterations N      the largest iteration count a tile may ask for
                          (default 100000)
  --max-connections N     open connections at most; more are closed at once
                          with 503 (default 1024)
  --read-timeout SECONDS  the time a client has to send a request, from its
                          connection or its first byte (default 10)
  --idle-timeout SECONDS  the time a kept-alive connection may wait for its
                          next request (default 30)
  --queue-wait SECONDS    the longest a tile waits in the queue for a thread
                          before the request gets 503 (default 10); a new
                          tile gets 503 at once when the queue holds more
                          than the threads draw in that time
  --max-queue N           tiles waiting at most, 1 to 1000000 (default 64 a
                          render thread); a new tile beyond gets 503 at once
  --oldest-first-after SECONDS
                          tiles are drawn newest first, but one that has
                          waited this long goes before every newer one
                          (default 0.5)
  --quiet                 no access log on standard error
  --help                  show this help and exit
  --version               show the version and exit

Tiles: GET /v1/KIND/ITERATIONS/RE_C,IM_C/PAINT/L/X/Y.png, KIND julia,
mandelbrot2 or mandelbrot3, PAINT grey or RED,GREEN,BLUE. Tile (L, X, Y) is
the PNG file that moravel-render writes, byte for byte, at --size 256x256
for the view RE_MIN RE_MAX IM_MIN IM_MAX with
  RE_MIN = -2 + 4X/2^L,      RE_MAX = -2 + 4(X+1)/2^L,
  IM_MIN = 2 - 4(Y+1)/2^L,   IM_MAX = 2 - 4Y/2^L,
and the same kind, c, iterations and paint. Levels go
down to 46, where a tile's columns are the nearest distinct reals. Tiles never
change: they carry a strong ETag and may be cached for a year. An arithmetic
error in a tile is 422 with the renderer's message. A 503 says in
Retry-After how long the tiles waiting now take at the measured rate. Also
/healthz, /metrics (Prometheus) and /v1/settings.json.

The page's files come from the folders that MORAVEL_EXPLORE_DIR and
MORAVEL_VIEWER_DIR name, else from ../share/moravel/explore and
../share/moravel/openseadragon beside the program's own folder.

SIGTERM or Ctrl-C stops it: it stops listening, answers the tiles still
waiting with 503 and exits 0.

Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot listen or find its
files, 2 for a bad command line.
)";
}

} // namespace moravel::serve
