// --check: the command line checked and the plan printed, nothing rendered
// or written; the statuses a render would end with for a bad command line
// and for a poster whose viewer cannot be found.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace moravel::test {
namespace {

const std::vector<std::string> kPicture = {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5",
                                           "--size", "301x203", "--iterations", "60", "--threads", "2"};

std::vector<std::string> withPicture(std::vector<std::string> more)
{
    std::vector<std::string> arguments = kPicture;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A folder that holds what the viewer finder looks for.
void makeViewer(const std::string &folder)
{
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/images").c_str(), 0700), 0);
    std::ofstream(folder + "/openseadragon.min.js") << "// stand-in\n";
}

TEST(Check, PrintsThePlanAndWritesNothing)
{
    TemporaryFolder folder;
    makeViewer(folder.file("viewer"));
    ASSERT_EQ(setenv("MORAVEL_VIEWER_DIR", folder.file("viewer").c_str(), 1), 0);
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> printed;  // lines the plan holds
        std::string error;                 // the start of standard error
    } cases[] = {
        // Part 3 of 8 of 203 rows: rows floor(3 * 203 / 8) = 76 to floor(4 * 203 / 8) = 101, by hand.
        {"a part", withPicture({"--part", "3/8", "--check", "-o", folder.file("part-3.png")}), 0,
         {"format=png\n", "rows=76 101\n", "file=301x25 grey\n", "threads=2\n", "moravel.size=301x203\n",
          "moravel.part=3/8\n"},
         ""},
        // A file of counts, painted or not: the paint is among its pairs alone.
        {"a part of counts", withPicture({"--paint", "1", "1", "10", "--part", "3/8", "--check", "-o",
                                          folder.file("part-3.exr")}),
         0, {"format=exr\n", "rows=76 101\n", "file=301x25 counts\n", "moravel.paint=1 1 10\n", "moravel.part=3/8\n"},
         ""},
        {"a painted poster", withPicture({"--paint", "1", "1", "10", "--check", "-o", folder.file("poster.dzi")}), 0,
         {"format=dzi\n", "tiles=png\n", "rows=0 203\n", "file=301x203 rgb\n", "viewer=" + folder.file("viewer") + "\n"},
         ""},
        {"a misspelt option", withPicture({"--iteration", "5", "--check", "-o", folder.file("p.png")}), 2, {},
         "moravel-render: unknown option '--iteration'\n"},
        {"more parts than rows", withPicture({"--part", "0/300", "--check", "-o", folder.file("p.png")}), 2, {},
         "moravel-render: too many parts in '--part 0/300': a picture 203 rows high has at most 203\n"},
        {"a format it cannot write", withPicture({"--check", "-o", folder.file("f.jpg")}), 2, {},
         "moravel-render: unknown picture format for '" + folder.file("f.jpg") + "'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ChildEnd end = runRenderChild(c.arguments);
        EXPECT_EQ(end.exitStatus, c.status) << end.standardError;
        for (const std::string &line : c.printed)
            EXPECT_NE(end.standardOutput.find(line), std::string::npos) << line << " in\n" << end.standardOutput;
        if (c.status != 0) {
            EXPECT_EQ(end.standardOutput, "");
        }
        EXPECT_TRUE(end.standardError.starts_with(c.error)) << end.standardError;
        if (c.error.empty()) {
            EXPECT_EQ(end.standardError, "");
        }
        // Nothing beside the viewer: no picture, no temporary file.
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"viewer"});
    }
    unsetenv("MORAVEL_VIEWER_DIR");
}

TEST(Check, APosterWhoseViewerIsMissingFailsAsItsRenderWould)
{
    TemporaryFolder folder;
    ASSERT_EQ(setenv("MORAVEL_VIEWER_DIR", folder.file("nowhere").c_str(), 1), 0);
    const ChildEnd end = runRenderChild(withPicture({"--check", "-o", folder.file("poster.dzi")}));
    unsetenv("MORAVEL_VIEWER_DIR");
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.standardOutput, "");
    EXPECT_NE(end.standardError.find(folder.file("nowhere")), std::string::npos) << end.standardError;
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

} // namespace
} // namespace moravel::test
