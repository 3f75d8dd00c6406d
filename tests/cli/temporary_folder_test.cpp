// TMPDIR as a careless or unlucky system leaves it: missing, a file, a
// dangling link, full, too small for the reduced levels of a TIFF. Each is
// an error that names it, with status 1, before libvips is asked for
// anything: no crash, nothing left beside the target or in TMPDIR. Formats
// that keep nothing there do not mind.
//
// The small file systems are tmpfs mounts in a mount namespace of the
// render's own (unshare, as root or as any user with user namespaces), so
// nothing is mounted for longer than the run.

#include "tests/cli/child_process.h"
#include "tests/cli/folder_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace moravel::test {
namespace {

std::vector<std::string> pictureTo(const std::string &target, const std::string &size = "800x600")
{
    return {"--kind", "mandelbrot2", "--view", "-0.8", "-0.7", "0.05", "0.15", "--paint", "1", "2", "3",
            "--size", size, "--iterations", "100", "--quiet", "-o", target};
}

// Runs moravel-render with TMPDIR on a tmpfs of `size` mounted for it alone,
// filled up first when `fill`; what is left in TMPDIR afterwards (but the
// filler) is written to `left`.
ChildSetup onSmallFileSystem(const std::string &tmpdir, const std::string &size, bool fill, const std::string &left)
{
    ChildSetup setup;
    setup.environment = {{"TMPDIR", tmpdir}};
    const std::string script = "mount -t tmpfs -o size=" + size + " tmpfs \"$TMPDIR\" || exit 125\n"
                               + (fill ? "cat /dev/zero > \"$TMPDIR/filler\" 2>/dev/null\n" : "")
                               + "\"$@\"; status=$?\n"
                                 "ls -A \"$TMPDIR\" | grep -vx filler > '" + left + "'\n"
                                 "exit $status\n";
    setup.through = {"/usr/bin/unshare", "--mount"};
    if (geteuid() != 0)
        setup.through.push_back("--map-root-user");
    setup.through.insert(setup.through.end(), {"/bin/sh", "-c", script, "sh"});
    return setup;
}

struct Case {
    const char *what;
    std::vector<std::string> arguments;  // with {out} for the target
    std::string output;
    std::string context;  // "" or "join: "
};

std::vector<std::string> withTarget(std::vector<std::string> arguments, const std::string &target)
{
    for (std::string &argument : arguments)
        if (argument == "{out}")
            argument = target;
    return arguments;
}

class TemporaryFolderTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_parts = new TemporaryFolder;
        for (const std::string k : {"0", "1"}) {
            std::vector<std::string> arguments = pictureTo(s_parts->file("part-" + k + ".png"));
            arguments.insert(arguments.end(), {"--part", k + "/2"});
            ASSERT_EQ(runRenderChild(arguments).exitStatus, 0);
        }
    }
    static void TearDownTestSuite() { delete s_parts; }

    static std::vector<Case> tiffCases()
    {
        std::vector<std::string> render = pictureTo("{out}");
        return {{"a render", render, "out.tif", ""},
                {"a join", {"join", "--quiet", "-o", "{out}", s_parts->file("part-0.png"), s_parts->file("part-1.png")},
                 "out.tif", "join: "}};
    }

    static TemporaryFolder *s_parts;
};
TemporaryFolder *TemporaryFolderTable::s_parts = nullptr;

TEST_F(TemporaryFolderTable, ATmpdirThatIsNoFolderIsAnErrorForATiff)
{
    TemporaryFolder base;
    writeFile(base.file("a-file"), "not a folder");
    ASSERT_EQ(symlink("nowhere", base.file("dangling").c_str()), 0);
    const struct {
        const char *what;
        std::string tmpdir;
        std::string reason;
    } tmpdirs[] = {
        {"missing", base.file("missing"), "No such file or directory"},
        {"a file", base.file("a-file"), "Not a directory"},
        {"a link to nothing", base.file("dangling"), "No such file or directory"},
        {"a folder under a file", base.file("a-file/below"), "Not a directory"},
    };
    for (const auto &t : tmpdirs) {
        for (const Case &c : tiffCases()) {
            SCOPED_TRACE(std::string(t.what) + ", " + c.what);
            TemporaryFolder folder;
            writeFile(folder.file(c.output), "old picture");
            ChildSetup setup;
            setup.environment = {{"TMPDIR", t.tmpdir}};
            const ChildEnd end = runRenderChild(withTarget(c.arguments, folder.file(c.output)), setup);
            EXPECT_EQ(end.exitStatus, 1) << "signal " << end.signal;
            EXPECT_EQ(end.standardError, "moravel-render: " + c.context + "Cannot write " + folder.file(c.output)
                                             + ": the temporary folder '" + t.tmpdir
                                             + "' (TMPDIR) cannot be used: " + t.reason + "\n");
            EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{c.output});
            EXPECT_EQ(fileContent(folder.file(c.output)), "old picture");
        }
    }
}

TEST_F(TemporaryFolderTable, AFullOrSmallTmpdirIsAnErrorForATiffBeforeItStarts)
{
    const struct {
        const char *what;
        std::string size;
        bool fill;
    } systems[] = {
        {"full", "1m", true},
        {"too small for the reduced levels", "256k", false},
    };
    for (const auto &system : systems) {
        for (const Case &c : tiffCases()) {
            SCOPED_TRACE(std::string(system.what) + ", " + c.what);
            TemporaryFolder folder;
            ASSERT_EQ(mkdir(folder.file("tmp").c_str(), 0700), 0);
            writeFile(folder.file(c.output), "old picture");
            const ChildEnd end =
                runRenderChild(withTarget(c.arguments, folder.file(c.output)),
                               onSmallFileSystem(folder.file("tmp"), system.size, system.fill, folder.file("left")));
            EXPECT_EQ(end.exitStatus, 1) << "signal " << end.signal << ": " << end.standardError;
            const std::string start = "moravel-render: " + c.context + "Cannot write " + folder.file(c.output)
                                      + ": the temporary folder '" + folder.file("tmp") + "' (TMPDIR) has ";
            EXPECT_TRUE(end.standardError.starts_with(start)) << end.standardError;
            // 800 x 600 in colour: 400 x 300 (4 tiles) and 200 x 150 (1), each
            // 256 x 256 x 3 bytes and a thousandth and 64, and 4096 a level.
            EXPECT_TRUE(end.standardError.ends_with(" bytes free, and the picture's temporary files need up to "
                                                    "992532: No space left on device\n"))
                << end.standardError;
            EXPECT_EQ(fileContent(folder.file("left")), "") << "left in TMPDIR";
            std::vector<std::string> names = folderEntries(folder.path());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"left", c.output, "tmp"}));
            EXPECT_EQ(fileContent(folder.file(c.output)), "old picture");
        }
    }
}

TEST_F(TemporaryFolderTable, ATiffThatFitsIsWrittenAndLeavesTheSmallTmpdirEmpty)
{
    // 300 x 300: one reduced level of one tile, some 200 kB at most.
    TemporaryFolder folder;
    ASSERT_EQ(mkdir(folder.file("tmp").c_str(), 0700), 0);
    const ChildEnd end = runRenderChild(pictureTo(folder.file("out.tif"), "300x300"),
                                        onSmallFileSystem(folder.file("tmp"), "1m", false, folder.file("left")));
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(fileContent(folder.file("left")), "");
    TemporaryFolder plain;
    ASSERT_EQ(runRenderChild(pictureTo(plain.file("out.tif"), "300x300")).exitStatus, 0);
    EXPECT_EQ(fileContent(folder.file("out.tif")), fileContent(plain.file("out.tif")));
}

// An OpenEXR file for a device or a FIFO is made in TMPDIR first, whole.
TEST_F(TemporaryFolderTable, AnExrForADeviceNeedsTheFolderAndTheRoomForTheWholeFile)
{
    TemporaryFolder folder;
    ASSERT_EQ(mkdir(folder.file("tmp").c_str(), 0700), 0);
    std::vector<std::string> arguments = pictureTo("/dev/stdout");
    arguments.insert(arguments.end(), {"--format", "exr"});
    ChildSetup missing;
    missing.environment = {{"TMPDIR", folder.file("missing")}};
    ChildEnd end = runRenderChild(arguments, missing);
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(end.standardError, "moravel-render: Cannot write /dev/stdout: the temporary folder '"
                                     + folder.file("missing") + "' (TMPDIR) cannot be used: No such file or directory\n");
    EXPECT_EQ(end.standardOutput, "");
    // 800 x 600 pixels of 8 bytes: 3840000 bytes and the header, more than 1 MiB.
    end = runRenderChild(arguments, onSmallFileSystem(folder.file("tmp"), "1m", false, folder.file("left")));
    EXPECT_EQ(end.exitStatus, 1) << "signal " << end.signal;
    EXPECT_TRUE(end.standardError.starts_with("moravel-render: Cannot write /dev/stdout: the temporary folder '"
                                              + folder.file("tmp") + "' (TMPDIR) has "))
        << end.standardError;
    EXPECT_TRUE(end.standardError.ends_with(": No space left on device\n")) << end.standardError;
    EXPECT_EQ(end.standardOutput, "");
    EXPECT_EQ(fileContent(folder.file("left")), "") << "left in TMPDIR";
}

TEST_F(TemporaryFolderTable, FormatsThatKeepNothingThereDoNotMind)
{
    // An OpenEXR file keeps nothing there when it goes into a file.
    for (const std::string name : {"out.png", "out.bmp", "out.dzi", "out.exr"}) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        ChildSetup setup;
        setup.environment = {{"TMPDIR", folder.file("missing")}};
        const ChildEnd end = runRenderChild(pictureTo(folder.file(name), "300x300"), setup);
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    }
}

} // namespace
} // namespace moravel::test
