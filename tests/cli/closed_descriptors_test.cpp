// moravel-render started with standard input, output or error closed, as a
// careless script or a daemon may start it: what needs the closed one says
// so ("standard output is closed") with status 1 or 2, what does not works
// as ever, and nothing the program opens takes the closed one's place (a
// message meant for standard error never lands in the picture).

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace moravel::test {
namespace {

const std::vector<std::string> kPicture = {"--kind", "mandelbrot2", "--size", "200x150", "--iterations", "50",
                                           "--paint", "1", "2", "3"};

std::vector<std::string> picture(std::vector<std::string> more)
{
    std::vector<std::string> arguments = kPicture;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The child with the descriptors closed (its messages are seen only where
// standard error is open), TMPDIR a folder of the test's own.
ChildEnd runClosed(const std::vector<std::string> &arguments, std::vector<int> closed, const std::string &scratch)
{
    ChildSetup setup;
    setup.closed = std::move(closed);
    setup.environment = {{"TMPDIR", scratch}};
    return runRenderChild(arguments, setup);
}

TEST(ClosedDescriptors, WhatNeedsAClosedOneSaysSoAndTheRestWorks)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    ASSERT_EQ(runRenderChild(picture({"--quiet", "-o", folder.file("reference.png")})).exitStatus, 0);
    ASSERT_EQ(runRenderChild(picture({"--quiet", "-o", folder.file("reference.tif")})).exitStatus, 0);
    ASSERT_EQ(runRenderChild(picture({"--part", "0/1", "--quiet", "-o", folder.file("part.png")})).exitStatus, 0);
    const std::string out = folder.file("out.png");
    const std::string tiff = folder.file("out.tif");
    const std::string cannotWriteStdout = "standard output is closed\n";
    const struct {
        const char *name;
        std::vector<int> closed;
        std::vector<std::string> arguments;
        int status;
        std::string error;  // the whole of standard error, where it is open
        std::string written;  // the file that then holds the reference picture of its format, if any
    } cases[] = {
        {"--help, output closed", {1}, {"--help"}, 1, "moravel-render: Cannot write the help to standard output: " + cannotWriteStdout, ""},
        {"--version, output closed", {1}, {"--version"}, 1, "moravel-render: Cannot write the version to standard output: " + cannotWriteStdout, ""},
        {"--check, output closed", {1}, picture({"--check", "-o", out}), 1, "moravel-render: Cannot write the plan to standard output: " + cannotWriteStdout, ""},
        {"a PNG into a closed output", {1}, picture({"--quiet", "-o", "/dev/stdout", "--format", "png"}), 1,
         "moravel-render: Cannot create /dev/stdout: " + cannotWriteStdout, ""},
        {"a TIFF into a closed output", {1}, picture({"--quiet", "-o", "/dev/stdout", "--format", "tif"}), 1,
         "moravel-render: Cannot create /dev/stdout: " + cannotWriteStdout, ""},
        {"an OpenEXR file into a closed output", {1}, picture({"--quiet", "-o", "/dev/stdout", "--format", "exr"}), 1,
         "moravel-render: Cannot create /dev/stdout: " + cannotWriteStdout, ""},
        {"a bitmap through /proc into a closed output", {1}, picture({"--quiet", "-o", "/proc/self/fd/1", "--format", "bmp"}), 1,
         "moravel-render: Cannot create /proc/self/fd/1: " + cannotWriteStdout, ""},
        {"a join into a closed output", {1}, {"join", "--quiet", "-o", "/dev/stdout", "--format", "png", folder.file("part.png")}, 1,
         "moravel-render: join: Cannot create /dev/stdout: " + cannotWriteStdout, ""},
        {"a render into a file, output closed", {1}, picture({"-o", out}), 0, "", out},
        {"--from a closed input", {0}, picture({"--from", "/dev/stdin", "-o", out}), 2,
         "moravel-render: cannot read '/dev/stdin': standard input is closed (--from)\nTry 'moravel-render --help'.\n", ""},
        {"a join of a closed input", {0}, {"join", "--quiet", "-o", out, "/dev/stdin"}, 1,
         "moravel-render: join: '/dev/stdin': cannot be read: standard input is closed\n"
         "moravel-render: join: the parts do not make one picture; nothing written\n", ""},
        {"a render into a file, input closed", {0}, picture({"-o", out}), 0, "", out},
        // The progress goes nowhere, and not into the picture's temporary file.
        {"a render with progress, error closed", {2}, picture({"-o", out}), 0, "", out},
        {"a TIFF with progress, error closed", {2}, picture({"-o", tiff}), 0, "", tiff},
        {"a failing render, error closed", {2}, picture({"-o", folder.file("missing/out.png")}), 1, "", ""},
        {"all three closed", {0, 1, 2}, picture({"-o", out}), 0, "", out},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(out.c_str());
        unlink(tiff.c_str());
        const ChildEnd end = runClosed(c.arguments, c.closed, scratch.path());
        EXPECT_EQ(end.exitStatus, c.status) << "signal " << end.signal << ": " << end.standardError;
        EXPECT_EQ(end.standardError, c.error);
        EXPECT_EQ(end.standardOutput, "");
        if (!c.written.empty()) {
            const std::string reference = folder.file(c.written == tiff ? "reference.tif" : "reference.png");
            EXPECT_TRUE(fileContent(c.written) == fileContent(reference)) << "the picture differs from the reference";
        }
        EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";
    }
}

} // namespace
} // namespace moravel::test
