// moravel-serve's command line.

#include "serve/serve_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace moravel::serve {
namespace {

// Each test writes its command line as a braced list that starts with the first option, with no
// program name before it. The views point at string literals, so they stay valid for as long as
// the parsed result is used.
ParsedServeCommandLine parse(std::vector<std::string_view> arguments) { return parseServeArguments(arguments); }

TEST(ServeOptions, DefaultsListenOnTheLoopbackOnly)
{
    const ParsedServeCommandLine parsed = parse({});
    ASSERT_EQ(parsed.action, ParsedServeCommandLine::Action::Serve);
    EXPECT_EQ(parsed.options.host, "127.0.0.1");
    EXPECT_EQ(parsed.options.port, 8080);
    // Checked as false, not against a number: without the option no count has been chosen. The
    // queue limit below is treated the same way.
    EXPECT_FALSE(parsed.options.threads);
    EXPECT_EQ(parsed.options.cacheMegabytes, 256);
    EXPECT_EQ(parsed.options.queueWait, 10);
    EXPECT_EQ(parsed.options.oldestFirstAfter, 0.5);
    EXPECT_FALSE(parsed.options.maxQueue);
    EXPECT_FALSE(parsed.options.quiet);
}

TEST(ServeOptions, OptionsTakeTheirValues)
{
    // One line covers the less plain forms: an IPv6 host loses its brackets, port 0 and a cache of
    // 0 are accepted, a time may carry an exponent (1e-1 is 0.1), and --threads is repeated with
    // other options in between.
    const ParsedServeCommandLine parsed =
        parse({"--listen", "[::]:0", "--threads", "3", "--cache-mb", "0", "--max-iterations", "77",
               "--max-connections", "5", "--read-timeout", "0.5", "--idle-timeout", "2", "--queue-wait", "1e-1",
               "--quiet", "--threads", "4", "--max-queue", "7", "--oldest-first-after", "0.25"});
    ASSERT_EQ(parsed.action, ParsedServeCommandLine::Action::Serve) << parsed.error;
    EXPECT_EQ(parsed.options.host, "::");
    EXPECT_EQ(parsed.options.port, 0);
    EXPECT_EQ(parsed.options.threads, 4);  // the last one counts
    EXPECT_EQ(parsed.options.cacheMegabytes, 0);
    EXPECT_EQ(parsed.options.maxIterations, 77);
    EXPECT_EQ(parsed.options.maxConnections, 5);
    EXPECT_EQ(parsed.options.readTimeout, 0.5);
    EXPECT_EQ(parsed.options.idleTimeout, 2);
    EXPECT_EQ(parsed.options.queueWait, 0.1);
    EXPECT_EQ(parsed.options.maxQueue, 7);
    EXPECT_EQ(parsed.options.oldestFirstAfter, 0.25);
    EXPECT_TRUE(parsed.options.quiet);
    // Arguments are judged from left to right and the first decisive one settles the action: --bad
    // before --help is a refusal, while --version before --bad still shows the version.
    EXPECT_EQ(parse({"--bad", "--help"}).action, ParsedServeCommandLine::Action::Reject);
    EXPECT_EQ(parse({"--threads", "2", "--version", "--bad"}).action, ParsedServeCommandLine::Action::ShowVersion);
}

TEST(ServeOptions, BadArgumentsAreNamed)
{
    // Several rows sit just outside a limit: port 65536, 1025 threads, 0 where at least 1 is
    // needed. The address ::1:80 has no brackets to part host from port, and nan and inf are
    // refused although they read as floating-point text.
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"serve"}, "unexpected argument 'serve'"},
        {{"--listen"}, "option '--listen' needs an argument"},
        {{"--listen", "8080"}, "invalid address '8080' for --listen"},
        {{"--listen", "::1:80"}, "invalid address '::1:80' for --listen"},
        {{"--listen", "host:65536"}, "invalid address 'host:65536' for --listen"},
        {{"--listen", "host:"}, "invalid address 'host:' for --listen"},
        {{"--listen", "host:-1"}, "invalid address 'host:-1' for --listen"},
        {{"--threads", "0"}, "invalid thread count '0' (a whole number from 1 to 1024)"},
        {{"--threads", "1025"}, "invalid thread count '1025'"},
        {{"--cache-mb", "-1"}, "invalid cache size '-1'"},
        {{"--max-iterations", "0"}, "invalid iteration limit '0'"},
        {{"--max-connections", "x"}, "invalid connection limit 'x'"},
        {{"--read-timeout", "0"}, "invalid time '0' for --read-timeout"},
        {{"--idle-timeout", "nan"}, "invalid time 'nan' for --idle-timeout"},
        {{"--queue-wait", "inf"}, "invalid time 'inf' for --queue-wait"},
        {{"--max-queue", "0"}, "invalid queue limit '0' (a whole number from 1 to 1000000)"},
        {{"--oldest-first-after", "-1"}, "invalid time '-1' for --oldest-first-after"},
    };
    for (const auto &[arguments, error] : cases) {
        const ParsedServeCommandLine parsed = parse(arguments);
        EXPECT_EQ(parsed.action, ParsedServeCommandLine::Action::Reject) << error;
        // Only the start of the message is compared, so a row may leave out the range that
        // follows, as the one for 1025 does.
        EXPECT_EQ(parsed.error.substr(0, error.size()), error);
    }
}

} // namespace
} // namespace moravel::serve
