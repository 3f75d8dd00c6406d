// What a run that never ended leaves - killed with SIGKILL, which no
// program can clean up after - is removed by the next run on the same
// output, which says so in one line: its temporary file beside the output,
// a poster's temporary folder, the image library's folder in TMPDIR. A live
// run's temporaries are never touched, and neither is anything that is not
// ours: other names, other kinds, another user's, another run's lock, or
// the temporaries of another output.

#include "tests/cli/child_process.h"
#include "tests/cli/child_signs.h"
#include "tests/cli/folder_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moravel::test {
namespace {

// Rows that take minutes (see interrupt_test.cpp): a run that is still
// going when the test acts, whatever the machine's load.
const std::vector<std::string> kEndless = {"--kind", "mandelbrot2", "--view", "0.25", "0.2500000000000004", "-2e-16",
                                           "2e-16", "--size", "1000x4", "--iterations", "2000000000",
                                           "--threads", "2", "--quiet"};
const std::vector<std::string> kQuick = {"--size", "40x30", "--iterations", "20", "--quiet"};

std::vector<std::string> with(const std::vector<std::string> &base, const std::string &output)
{
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), {"-o", output});
    return arguments;
}

// The entries of a folder that are not in `known`.
std::vector<std::string> newEntries(const std::string &folder, const std::vector<std::string> &known)
{
    std::vector<std::string> entries;
    for (const std::string &name : folderEntries(folder))
        if (std::find(known.begin(), known.end(), name) == known.end())
            entries.push_back(name);
    return entries;
}

ChildSetup inScratch(const std::string &scratch)
{
    ChildSetup setup;
    setup.environment = {{"TMPDIR", scratch}};
    return setup;
}

// A run on `output` that is killed once its temporaries are there (a new
// entry beside the output, and in TMPDIR for a TIFF): what it leaves.
struct Left {
    std::vector<std::string> beside;   // in the output's folder
    std::vector<std::string> scratch;  // in TMPDIR
};

// Whether the new entries of a folder are all made: a file, or a folder
// that holds its lock file.
bool madeWhole(const std::string &folder, const std::vector<std::string> &entries)
{
    for (const std::string &name : entries) {
        struct stat status {};
        const std::string path = folder + "/" + name;
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
            && lstat((path + "/.moravel-lock").c_str(), &status) != 0)
            return false;
    }
    return !entries.empty();
}

Left killedRun(const std::string &folder, const std::string &output, const std::string &scratch, bool usesScratch)
{
    const std::vector<std::string> before = folderEntries(folder);
    const std::vector<std::string> scratchBefore = folderEntries(scratch);
    RenderChild child(with(kEndless, folder + "/" + output), inScratch(scratch));
    EXPECT_TRUE(waitFor([&] {
        return madeWhole(folder, newEntries(folder, before))
               && (!usesScratch || madeWhole(scratch, newEntries(scratch, scratchBefore)));
    }));
    kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait().signal, SIGKILL);
    return {newEntries(folder, before), newEntries(scratch, scratchBefore)};
}

struct Kind {
    const char *output;
    bool usesScratch;  // TIFF: libvips's folder in TMPDIR
};
const Kind kKinds[] = {{"out.png", false}, {"out.bmp", false}, {"out.tif", true}, {"out.dzi", false}, {"out.exr", false}};

TEST(Leftovers, AKilledRunsTemporariesAreRemovedByTheNextRunWhichSaysSo)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.output);
        TemporaryFolder folder;
        TemporaryFolder scratch;
        const Left left = killedRun(folder.path(), kind.output, scratch.path(), kind.usesScratch);
        ASSERT_EQ(left.beside.size(), 1u);
        ASSERT_EQ(left.scratch.size(), kind.usesScratch ? 1u : 0u);

        const ChildEnd end = runRenderChild(with(kQuick, folder.file(kind.output)), inScratch(scratch.path()));
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        std::string said = "moravel-render: removed what runs that did not end left: " + folder.file(left.beside[0])
                           + "\n";
        if (kind.usesScratch)
            said = "moravel-render: removed what runs that did not end left: " + scratch.file(left.scratch[0]) + "\n"
                   + said;
        EXPECT_EQ(end.standardError, said);
        // The picture, and nothing of the killed run.
        for (const std::string &name : folderEntries(folder.path()))
            EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{});
    }
}

// The hidden entries of a folder: a run's temporaries.
std::vector<std::string> hiddenEntries(const std::string &folder)
{
    std::vector<std::string> hidden;
    for (const std::string &name : folderEntries(folder))
        if (name.starts_with("."))
            hidden.push_back(name);
    return hidden;
}

TEST(Leftovers, AKilledJoinsTemporaryFileIsRemovedByTheNextJoin)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    ASSERT_EQ(runRenderChild({"--size", "3000x2000", "--iterations", "20", "--quiet", "--part", "0/1", "-o",
                              folder.file("part.png")})
                  .exitStatus,
              0);
    const std::vector<std::string> join = {"join", "--quiet", "-o", folder.file("out.png"), folder.file("part.png")};
    // A join takes moments: it is held still once its temporary file is
    // there, and killed. One that ended first is tried again.
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        unlink(folder.file("out.png").c_str());
        RenderChild child(join, inScratch(scratch.path()));
        ASSERT_TRUE(waitFor([&] { return !hiddenEntries(folder.path()).empty() || hasEnded(child.pid()); }));
        if (holdStill(child.pid()) && !hiddenEntries(folder.path()).empty()) {
            left = hiddenEntries(folder.path());
            kill(child.pid(), SIGKILL);
        }
        letGo(child.pid());
        child.wait();
    }
    ASSERT_EQ(left.size(), 1u) << "no join could be killed while it wrote";
    const ChildEnd end = runRenderChild(join, inScratch(scratch.path()));
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(end.standardError, "moravel-render: join: removed what runs that did not end left: " + folder.file(left[0]) + "\n");
    EXPECT_EQ(hiddenEntries(folder.path()), std::vector<std::string>{});
}

TEST(Leftovers, ALiveRunsTemporariesAreNeverTouched)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.output);
        TemporaryFolder folder;
        TemporaryFolder scratch;
        RenderChild live(with(kEndless, folder.file(kind.output)), inScratch(scratch.path()));
        ASSERT_TRUE(waitFor([&] {
            return folderEntries(folder.path()).size() == 1 && (!kind.usesScratch || folderEntries(scratch.path()).size() == 1);
        }));
        const FolderTree liveFolder = folderTree(folder.path());
        const FolderTree liveScratch = folderTree(scratch.path());

        // Another run on the same output meanwhile: its picture in place, the live run's things as they were.
        const ChildEnd end = runRenderChild(with(kQuick, folder.file(kind.output)), inScratch(scratch.path()));
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        EXPECT_EQ(end.standardError, "");
        const FolderTree afterFolder = folderTree(folder.path());
        for (const auto &[path, entry] : liveFolder) {
            ASSERT_TRUE(afterFolder.count(path)) << path << " of the live run is gone";
        }
        for (const auto &[path, entry] : liveScratch) {
            EXPECT_TRUE(folderTree(scratch.path()).count(path)) << path << " of the live run is gone";
        }
        // The live run still ends as it should, and cleans up after itself.
        kill(live.pid(), SIGTERM);
        const ChildEnd stopped = live.wait();
        EXPECT_EQ(stopped.signal, SIGTERM);
        EXPECT_EQ(stopped.standardError, "moravel-render: interrupted, no file written\n");
        for (const std::string &name : folderEntries(folder.path()))
            EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{});
    }
}

TEST(Leftovers, NothingThatIsNotOursIsTouched)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    const auto make = [](const std::string &path, const std::string &text) { writeFile(path, text); };
    // Names of ours, as killed runs left them, each then made something
    // that is not ours: a link, a FIFO, a folder, another user's file, a
    // file under a lock that another program holds.
    std::vector<std::string> ours;
    while (ours.size() < 5) {
        const Left left = killedRun(folder.path(), "out.png", scratch.path(), false);
        ASSERT_EQ(left.beside.size(), 1u);
        ASSERT_EQ(rename(folder.file(left.beside[0]).c_str(), folder.file("aside").c_str()), 0);
        // Five names of the few thousand a name has: one that came again is not another.
        if (std::find(ours.begin(), ours.end(), folder.file(left.beside[0])) == ours.end())
            ours.push_back(folder.file(left.beside[0]));
    }
    unlink(folder.file("aside").c_str());
    make(folder.file("target"), "the user's");
    ASSERT_EQ(symlink(folder.file("target").c_str(), ours[0].c_str()), 0);
    ASSERT_EQ(mkfifo(ours[1].c_str(), 0600), 0);
    ASSERT_EQ(mkdir(ours[2].c_str(), 0700), 0);
    make(ours[3], "another user's");
    ASSERT_EQ(chown(ours[3].c_str(), 65534, 65534), 0);
    make(ours[4], "being written");
    const int held = open(ours[4].c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Another output's leftover.
    ASSERT_EQ(killedRun(folder.path(), "other.png", scratch.path(), false).beside.size(), 1u);
    // Names like ours that are not: six characters without our mark, five, seven, not hidden.
    for (const std::string name : {".out.png.ABCDEF", ".out.png.backup", ".out.png.ABCDE", ".out.png.ABCDEFG", "out.png.ABCDEF"})
        make(folder.file(name), "the user's");
    // Folders of our names without our lock file, and one under a lock held elsewhere.
    ASSERT_EQ(mkdir(folder.file(".out.dzi-NOLOCK").c_str(), 0700), 0);
    make(folder.file(".out.dzi-NOLOCK/poster.html"), "the user's");
    ASSERT_EQ(mkdir(scratch.file("moravel-NOLOCK").c_str(), 0700), 0);
    make(scratch.file("moravel-NOLOCK/x"), "the user's");
    ASSERT_EQ(mkdir(folder.file(".out.dzi-LOCKED").c_str(), 0700), 0);
    make(folder.file(".out.dzi-LOCKED/.moravel-lock"), "");
    const int heldFolder = open(folder.file(".out.dzi-LOCKED/.moravel-lock").c_str(), O_RDWR);
    ASSERT_GE(heldFolder, 0);
    ASSERT_EQ(flock(heldFolder, LOCK_EX), 0);
    const FolderTree before = folderTree(folder.path());
    const FolderTree scratchBefore = folderTree(scratch.path());

    for (const std::string output : {"out.png", "out.dzi", "out.tif"}) {
        SCOPED_TRACE(output);
        const ChildEnd end = runRenderChild(with(kQuick, folder.file(output)), inScratch(scratch.path()));
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        EXPECT_EQ(end.standardError, "");
    }
    FolderTree after = folderTree(folder.path());
    for (const std::string picture : {"out.png", "out.dzi", "out.html", "out.tif"})
        after.erase(picture);
    std::erase_if(after, [](const auto &entry) { return entry.first.starts_with("out_files"); });
    EXPECT_EQ(treeChanges(before, after), "");
    EXPECT_EQ(treeChanges(after, before), "");
    EXPECT_EQ(treeChanges(scratchBefore, folderTree(scratch.path())), "");
    close(held);
    close(heldFolder);
}

} // namespace
} // namespace moravel::test
