// Every message that repeats a file's name, given a name that holds an
// escape sequence and a newline: the name comes out escaped, in quotes
// ('...\x1b[1m...\n...'), so that no byte of it reaches the terminal raw and
// each message stays one line that starts with the program's name. The same
// messages given an ordinary name repeat it as typed. The messages are
// provoked for real, each by what causes it.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moravel::test {
namespace {

const std::vector<std::string> kPicture = {"--size", "40x30", "--iterations", "20", "--quiet"};

std::vector<std::string> picture(std::vector<std::string> more)
{
    std::vector<std::string> arguments = kPicture;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A name with a terminal's escape sequence and a newline, and how every
// message writes it (by hand): each control character as its escape.
const std::string kHostile = "e\x1b[1mvil\nname";
const std::string kHostileShown = "e\\x1b[1mvil\\nname";
const std::string kPlain = "plain name";

// What each case makes of the folder before its run, and its run.
struct Case {
    const char *what;
    // Given the folder and the leaf name to use (kHostile or kPlain), the
    // arguments; the setup may set the environment or limits.
    std::function<std::vector<std::string>(const TemporaryFolder &, const std::string &, ChildSetup &)> make;
    int status;
};

// Every line of standard error starts with the program's name (but the
// hint after a usage error), and no byte of it is a control character but
// the newlines that end them.
void expectClean(const std::string &error)
{
    EXPECT_FALSE(error.empty());
    std::size_t start = 0;
    while (start < error.size()) {
        const std::size_t end = error.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "a last line without its newline: " << error;
        const std::string line = error.substr(start, end - start);
        EXPECT_TRUE(line.starts_with("moravel-render: ") || line == "Try 'moravel-render --help'.") << line;
        for (const char c : line)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << "a raw control byte in: " << line;
        start = end + 1;
    }
}

void makePart(const std::string &path, const std::string &part = "0/2")
{
    const ChildEnd end = runRenderChild(picture({"--part", part, "-o", path}));
    ASSERT_EQ(end.exitStatus, 0) << end.standardError;
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"a render that cannot create its file",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             return picture({"-o", f.file(n + "/missing/p.png")});
         },
         1},
        {"a render that cannot write its file", [](const TemporaryFolder &f, const std::string &n, ChildSetup &setup) {
             setup.limits = {{RLIMIT_FSIZE, 100}};
             return picture({"-o", f.file(n + ".png")});
         },
         1},
        {"a join that cannot create its file",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             makePart(f.file("whole.png"), "0/1");
             return std::vector<std::string>{"join", "-o", f.file(n + "/missing/j.png"), f.file("whole.png")};
         },
         1},
        {"a part that cannot be read",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             return std::vector<std::string>{"join", "-o", f.file("j.png"), f.file(n + ".png")};
         },
         1},
        {"a part that is not a part",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             runRenderChild(picture({"-o", f.file(n + ".png")}));
             return std::vector<std::string>{"join", "-o", f.file("j.png"), f.file(n + ".png")};
         },
         1},
        {"overlapping parts",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             makePart(f.file(n + ".png"));
             makePart(f.file("p0.png"));
             return std::vector<std::string>{"join", "-o", f.file("j.png"), f.file(n + ".png"), f.file("p0.png")};
         },
         1},
        {"a damaged part",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             makePart(f.file(n + ".png"));
             runRenderChild(picture({"--part", "1/2", "-o", f.file("p1.png")}));
             std::string bytes = fileContent(f.file(n + ".png"));
             bytes[bytes.size() - 20] ^= 1;  // inside the last IDAT
             std::ofstream(f.file(n + ".png"), std::ios::binary | std::ios::trunc) << bytes;
             return std::vector<std::string>{"join", "-o", f.file("j.png"), f.file(n + ".png"), f.file("p1.png")};
         },
         1},
        {"an output that is a part",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             makePart(f.file(n + ".png"));
             return std::vector<std::string>{"join", "-o", f.file(n + ".png"), f.file(n + ".png")};
         },
         1},
        {"an output of no known format",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) { return picture({"-o", f.file(n + ".jpg")}); },
         2},
        {"a part to a poster",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             return picture({"--part", "0/2", "-o", f.file(n + ".dzi")});
         },
         2},
        {"--from a missing file",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             return picture({"--from", f.file(n + ".png"), "-o", f.file("p.png")});
         },
         2},
        {"--from a file without parameters",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             std::ofstream(f.file(n + ".png")) << "not a picture";
             return picture({"--from", f.file(n + ".png"), "-o", f.file("p.png")});
         },
         2},
        {"a TMPDIR that is missing",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &setup) {
             setup.environment = {{"TMPDIR", f.file(n)}};
             return picture({"-o", f.file("p.tif")});
         },
         1},
        {"a viewer folder without the viewer",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &setup) {
             mkdir(f.file(n).c_str(), 0700);
             setup.environment = {{"MORAVEL_VIEWER_DIR", f.file(n)}};
             return picture({"-o", f.file("p.dzi")});
         },
         1},
        {"a poster over the user's page",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &) {
             std::ofstream(f.file(n + ".html")) << "<p>the user's page</p>\n";
             return picture({"-o", f.file(n + ".dzi")});
         },
         1},
        {"an image module that is no module",
         [](const TemporaryFolder &f, const std::string &n, ChildSetup &setup) {
             std::ofstream(f.file(n + ".so")) << "not a library";
             setup.environment = {{"MORAVEL_IMAGE_MODULE", f.file(n + ".so")}};
             return picture({"-o", f.file("p.tif")});
         },
         1},
    };
    return all;
}

TEST(HostileNames, EveryMessageWritesANameEscapedAndOneLineLong)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        ChildSetup setup;
        const std::vector<std::string> arguments = c.make(folder, kHostile, setup);
        const ChildEnd end = runRenderChild(arguments, setup);
        EXPECT_EQ(end.exitStatus, c.status) << end.standardError;
        expectClean(end.standardError);
        EXPECT_NE(end.standardError.find("'" + folder.path() + "/" + kHostileShown), std::string::npos)
            << end.standardError;
    }
}

TEST(HostileNames, AnOrdinaryNameIsRepeatedAsTyped)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        ChildSetup setup;
        const std::vector<std::string> arguments = c.make(folder, kPlain, setup);
        const ChildEnd end = runRenderChild(arguments, setup);
        EXPECT_EQ(end.exitStatus, c.status) << end.standardError;
        expectClean(end.standardError);
        EXPECT_NE(end.standardError.find(folder.path() + "/" + kPlain), std::string::npos) << end.standardError;
    }
}

// --check prints the plan's names, the output's and the viewer's, on lines
// of their own: escaped where they must be, as typed where they need not.
TEST(HostileNames, ThePlanWritesItsNamesEscapedOnOneLineEach)
{
    TemporaryFolder folder;
    for (const std::string &name : {kHostile, kPlain}) {
        SCOPED_TRACE(name == kPlain ? "plain" : "hostile");
        const std::string viewer = folder.file(name + " viewer");
        mkdir(viewer.c_str(), 0700);
        mkdir((viewer + "/images").c_str(), 0700);
        std::ofstream(viewer + "/openseadragon.min.js") << "// stand-in\n";
        ChildSetup setup;
        setup.environment = {{"MORAVEL_VIEWER_DIR", viewer}};
        const ChildEnd end = runRenderChild(picture({"--check", "-o", folder.file(name + ".dzi")}), setup);
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        const std::string shown = name == kPlain ? folder.file(name) : "'" + folder.path() + "/" + kHostileShown;
        const std::string closing = name == kPlain ? "" : "'";
        EXPECT_NE(end.standardOutput.find("\noutput=" + shown + ".dzi" + closing + "\n"), std::string::npos
                  && end.standardOutput.starts_with("output=" + shown + ".dzi" + closing + "\n"))
            << end.standardOutput;
        EXPECT_NE(end.standardOutput.find("\nviewer=" + shown + " viewer" + closing + "\n"), std::string::npos)
            << end.standardOutput;
        for (const char c : end.standardOutput)
            EXPECT_FALSE(c == '\x1b') << end.standardOutput;
    }
}

} // namespace
} // namespace moravel::test
