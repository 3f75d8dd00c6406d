// Runs under limits a shared machine or a batch system sets: an address
// space of a few hundred megabytes (ulimit -v) and few file descriptors
// (ulimit -n). Each run either writes the whole picture or says why not
// ("Out of system resources", "Too many open files") with status 1: never
// a crash or an abort, and nothing left beside the target or in TMPDIR.

#include "tests/cli/child_process.h"
#include "tests/cli/folder_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>

namespace moravel::test {
namespace {

// For the plain build only: the sanitizers reserve terabytes of address
// space for their shadow memory, and their checks need descriptors of their
// own (UndefinedBehaviorSanitizer looks at memory through a pipe).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

const std::vector<std::string> kPicture = {"--kind", "mandelbrot2", "--view", "-0.8", "-0.7", "0.05", "0.15",
                                           "--paint", "1", "2", "3", "--iterations", "100", "--quiet"};

struct Job {
    const char *name;
    std::string output;
    bool join;
    std::string size = "800x600";
};

// Two parts of the picture, made once.
const TemporaryFolder &parts()
{
    static const TemporaryFolder folder = [] {
        TemporaryFolder made;
        for (const std::string k : {"0", "1"}) {
            std::vector<std::string> arguments = kPicture;
            arguments.insert(arguments.end(), {"--size", "800x600", "--part", k + "/2", "-o", made.file("part-" + k + ".png")});
            EXPECT_EQ(runRenderChild(arguments).exitStatus, 0);
        }
        return made;
    }();
    return folder;
}

std::vector<std::string> argumentsOf(const Job &job, const std::string &target)
{
    if (job.join)
        return {"join", "--quiet", "-o", target, parts().file("part-0.png"), parts().file("part-1.png")};
    std::vector<std::string> arguments = kPicture;
    arguments.insert(arguments.end(), {"--size", job.size, "-o", target});
    return arguments;
}

const std::vector<Job> &jobs()
{
    static const std::vector<Job> all = {
        {"a small PNG on every thread", "out.png", false, "100x100"},
        {"a PNG", "out.png", false},
        {"a TIFF", "out.tif", false},
        {"a Deep Zoom poster", "out.dzi", false},
        {"a join to PNG", "out.png", true},
        {"a join to TIFF", "out.tif", true},
    };
    return all;
}

// A run under the limit ends with the picture whole, or with status 1 and
// a message that saysWhy accepts. Returns whether the picture was written.
bool runUnderLimit(const Job &job, int resource, rlim_t limit,
                   const std::function<bool(const std::string &message)> &saysWhy)
{
    TemporaryFolder plain;
    EXPECT_EQ(runRenderChild(argumentsOf(job, plain.file(job.output))).exitStatus, 0);

    TemporaryFolder folder;
    TemporaryFolder scratch;
    writeFile(folder.file(job.output + ".keep"), "the user's");
    ChildSetup setup;
    setup.environment = {{"TMPDIR", scratch.path()}};
    setup.limits = {{resource, limit}};
    const ChildEnd end = runRenderChild(argumentsOf(job, folder.file(job.output)), setup);
    EXPECT_EQ(folderEntries(scratch.path()), std::vector<std::string>{}) << "left in TMPDIR";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal << ": " << end.standardError;
    FolderTree after = folderTree(folder.path());
    EXPECT_EQ(after[job.output + ".keep"], "file the user's");
    after.erase(job.output + ".keep");
    if (end.exitStatus == 0) {
        EXPECT_EQ(treeChanges(folderTree(plain.path()), after), "");
        return true;
    }
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_EQ(after, FolderTree{}) << "left beside the target";
    EXPECT_TRUE(saysWhy(end.standardError)) << end.standardError;
    return false;
}

TEST(ResourceLimits, AnAddressSpaceLimitIsAPictureOrOutOfSystemResources)
{
    // KiB, as ulimit -v takes them: too little for anything but a small
    // PNG, on through libvips's share, to plenty for every job.
    const rlim_t limits[] = {30000, 60000, 100000, 150000, 200000, 250000, 300000, 1000000};
    for (const Job &job : jobs()) {
        SCOPED_TRACE(job.name);
        int written = 0;
        for (const rlim_t limit : limits) {
            SCOPED_TRACE("ulimit -v " + std::to_string(limit));
            const std::string line = "moravel-render: " + std::string(job.join ? "join: " : "")
                                     + "Out of system resources\n";
            written += runUnderLimit(job, RLIMIT_AS, limit * 1024,
                                     [&line](const std::string &message) { return message == line; })
                           ? 1
                           : 0;
        }
        // The table says something about both ends: the largest limit is
        // plenty; the smallest is too little for libvips. A PNG, rendered or
        // joined, is ours alone and may fit in it on few processors.
        EXPECT_GT(written, 0);
        if (!job.output.ends_with(".png")) {
            EXPECT_LT(written, int(std::size(limits)));
        }
    }
}

TEST(ResourceLimits, ADescriptorLimitIsAPictureOrTooManyOpenFiles)
{
    const rlim_t limits[] = {4, 5, 6, 8, 10, 12, 16, 64};
    for (const Job &job : jobs()) {
        SCOPED_TRACE(job.name);
        int written = 0;
        for (const rlim_t limit : limits) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit));
            // The cause is named, in whatever step it came: loading the
            // image library, opening a part, the room a save needs.
            written += runUnderLimit(job, RLIMIT_NOFILE, limit,
                                     [](const std::string &message) {
                                         return message.find(": Too many open files") != std::string::npos;
                                     })
                           ? 1
                           : 0;
        }
        EXPECT_GT(written, 0);
    }
}
#endif

} // namespace
} // namespace moravel::test
