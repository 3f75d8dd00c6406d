// The thread count of a run, from --threads or MORAVEL_THREADS, by one
// rule: a whole number from 1 to 1024. A value of the variable that
// --threads would refuse is refused with status 2, naming the variable,
// wherever the variable decides the count; nothing is written. The counts
// are read back from --check's plan.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace moravel::test {
namespace {

const std::vector<std::string> kPicture = {"--size", "30x20", "--iterations", "10", "--quiet"};

// The threads= line of --check's plan for the arguments, the variable set
// to `variable` (or unset); or the exit status and message when refused.
struct Outcome {
    int status = -1;
    std::string threads;  // "threads=N" as the plan prints it
    std::string error;
};

Outcome checked(std::vector<std::string> arguments, const char *variable)
{
    ChildSetup setup;
    if (variable)
        setup.environment = {{"MORAVEL_THREADS", variable}};
    else
        setup.unset = {"MORAVEL_THREADS"};
    arguments.insert(arguments.end(), kPicture.begin(), kPicture.end());
    arguments.insert(arguments.end(), {"--check", "-o", "/nonexistent-folder/p.png"});
    const ChildEnd end = runRenderChild(arguments, setup);
    Outcome outcome{end.exitStatus, "", end.standardError};
    const std::size_t at = end.standardOutput.find("threads=");
    if (at != std::string::npos)
        outcome.threads = end.standardOutput.substr(at, end.standardOutput.find('\n', at) - at);
    return outcome;
}

std::string refusal(const std::string &quoted, const std::string &where)
{
    return "moravel-render: invalid thread count " + quoted + where
           + " (a whole number from 1 to 1024)\nTry 'moravel-render --help'.\n";
}

TEST(ThreadCount, TheVariableFollowsTheOptionsRules)
{
    const Outcome unset = checked({}, nullptr);
    ASSERT_EQ(unset.status, 0) << unset.error;
    const struct {
        const char *text;
        int threads;  // 0: refused
    } cases[] = {
        {"3", 3},   {"1", 1},        {"1024", 1024}, {"+4", 4},   {"007", 7},  {"garbage", 0},
        {"0", 0},   {"-1", 0},       {"1025", 0},    {"2x", 0},   {" 3", 0},   {"3 ", 0},
        {"0x10", 0}, {"1e2", 0},     {"4.0", 0},     {"99999999999999999999", 0}, {"\x1b[31m", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string quoted = c.text == std::string("\x1b[31m") ? "'\\x1b[31m'" : "'" + std::string(c.text) + "'";
        const Outcome variable = checked({}, c.text);
        const Outcome option = checked({"--threads", c.text}, nullptr);
        if (c.threads > 0) {
            const std::string line = "threads=" + std::to_string(c.threads);
            EXPECT_EQ(variable.status, 0) << variable.error;
            EXPECT_EQ(variable.threads, line);
            EXPECT_EQ(option.status, 0) << option.error;
            EXPECT_EQ(option.threads, line);
        } else {
            EXPECT_EQ(variable.status, 2);
            EXPECT_EQ(variable.error, refusal(quoted, " in MORAVEL_THREADS"));
            EXPECT_EQ(option.status, 2);
            EXPECT_EQ(option.error, refusal(quoted, ""));
            // Where --threads decides, the variable decides nothing.
            const Outcome both = checked({"--threads", "2"}, c.text);
            EXPECT_EQ(both.status, 0) << both.error;
            EXPECT_EQ(both.threads, "threads=2");
        }
    }
    // Set but empty is not set.
    const Outcome empty = checked({}, "");
    EXPECT_EQ(empty.status, 0) << empty.error;
    EXPECT_EQ(empty.threads, unset.threads);
}

TEST(ThreadCount, AJoinRefusesABadVariableBeforeItReadsAPart)
{
    TemporaryFolder folder;
    for (const char *text : {"0", "many", "1025"}) {
        SCOPED_TRACE(text);
        ChildSetup setup;
        setup.environment = {{"MORAVEL_THREADS", text}};
        const ChildEnd end =
            runRenderChild({"join", "-o", folder.file("joined.png"), folder.file("missing-part.png")}, setup);
        EXPECT_EQ(end.exitStatus, 2);
        EXPECT_EQ(end.standardError, refusal("'" + std::string(text) + "'", " in MORAVEL_THREADS"));
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace moravel::test
