// The pieces under an output's replacement, each on its own: a stop request
// at the commit's last step puts the old file or poster back; the names a
// signal handler removes; what makes a poster ours; the memory the control
// groups leave.

#include "formats/deep_zoom_output.h"
#include "formats/output_file.h"
#include "formats/poster_ownership.h"
#include "formats/system_room.h"
#include "formats/temporary_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace moravel {
namespace {

namespace fs = std::filesystem;

// Runs the pieces that replace an output against real files, and the ownership checks on strings
// alone. A test that touches the disk works in a Folder, made by the constructor and removed with
// its contents by the destructor; write, contentOf and namesIn fill it and read it back. The two
// commit tests refuse the new output from inside commit's callback and then compare the folder
// with what it held before. The ControlGroups fixture builds its cgroup file and tree in a Folder
// too and hands both paths to controlGroupMemoryRoom.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "moravel-replacement-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, so it needs the string's own
        // writable characters; afterwards pattern holds the real name.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string file(const std::string &name) const { return (m_path / name).string(); }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// The stream is a temporary that closes at the end of the statement, so the text can be read back
// as soon as this returns. An existing file is overwritten; the folder must exist already, since a
// stream creates none.
void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file reads as an empty string, so a comparison with real content fails on it as well.
std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folders are listed along with files, as in "p_files", "p_files/0", "p_files/0/0_0.png", so even
// an empty folder left behind is noticed. A directory is iterated in no particular order, hence
// the sorting.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Replacement, AFileThatMayNotStayPutsTheOldOneBack)
{
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "over an old file" : "a new name");
        // A folder for each round: the second one needs p.png to be absent at the start.
        Folder folder;
        if (old)
            write(folder.file("p.png"), "old");
        {
            OutputFile file(folder.file("p.png"));
            file.open();
            ASSERT_EQ(::write(file.target().fd, "new", 3), 3);
            int asked = 0;
            // The callback's answer decides whether the new file stays; its false comes back as
            // commit's own result.
            const bool kept = file.commit([&] {
                // Asked once the new file holds the name.
                ++asked;
                EXPECT_EQ(contentOf(folder.file("p.png")), "new");
                return false;
            });
            EXPECT_FALSE(kept);
            // Without this count, a commit that never called back would skip the check inside the
            // callback unnoticed.
            EXPECT_EQ(asked, 1);
        }
        // Looked at after the block, when the OutputFile is gone, so a temporary name it had left
        // behind would show up as an extra entry.
        EXPECT_EQ(namesIn(folder.path()), old ? std::vector<std::string>{"p.png"} : std::vector<std::string>{});
        if (old) {
            EXPECT_EQ(contentOf(folder.file("p.png")), "old");
        }
    }
}

TEST(Replacement, APosterThatMayNotStayPutsTheOldOneBackWhole)
{
    Folder folder;
    write(folder.file("p.dzi"), "old descriptor");
    write(folder.file("p.html"), "old page");
    fs::create_directories(folder.path() / "p_files" / "0");
    write(folder.file("p_files/0/0_0.png"), "old tile");
    // Taken before the output opens, so the list holds nothing but the old poster's descriptor,
    // page, folders and tile.
    const std::vector<std::string> before = namesIn(folder.path());

    {
        DeepZoomOutput output(folder.file("p.dzi"), {});
        output.open();
        // The new parts are written under this fixed entry name in the output's own folder. It is
        // commit that brings them to the name p, as the callback sees.
        const std::string entry = DeepZoomOutput::kEntryName;
        write(output.folder() + "/" + entry + ".dzi", "new descriptor");
        write(output.folder() + "/" + entry + ".html", "new page");
        fs::create_directories(output.folder() + "/" + entry + "_files/0");
        write(output.folder() + "/" + entry + "_files/0/0_0.png", "new tile");
        const bool kept = output.commit([&] {
            EXPECT_EQ(contentOf(folder.file("p.dzi")), "new descriptor");
            EXPECT_EQ(contentOf(folder.file("p.html")), "new page");
            EXPECT_EQ(contentOf(folder.file("p_files/0/0_0.png")), "new tile");
            return false;
        });
        EXPECT_FALSE(kept);
    }
    // The old and the new poster have the same file names, so this list can only show something
    // lost or left over; the contents below tell which of the two posters is there.
    EXPECT_EQ(namesIn(folder.path()), before);
    EXPECT_EQ(contentOf(folder.file("p.dzi")), "old descriptor");
    EXPECT_EQ(contentOf(folder.file("p.html")), "old page");
    EXPECT_EQ(contentOf(folder.file("p_files/0/0_0.png")), "old tile");
}

TEST(TemporaryNames, TheHandlersRemovalTakesWhatIsRegisteredAndNothingElse)
{
    Folder folder;
    write(folder.file("file"), "x");
    fs::create_directories(folder.path() / "tree" / "a" / "b");
    fs::create_directories(folder.path() / "tree" / "empty");
    write(folder.file("tree/a/b/deep"), "x");
    write(folder.file("tree/top"), "x");
    write(folder.file("forgotten"), "x");
    write(folder.file("kept"), "x");
    {
        // The tree is registered by its top name alone, and its nested file and empty folder have
        // to go with it. "forgotten" is registered and then withdrawn, "kept" never registered, so
        // both files must survive.
        TemporaryName file(folder.file("file"));
        TemporaryName tree(folder.file("tree"));
        TemporaryName forgotten(folder.file("forgotten"));
        forgotten.forget();
        removeTemporaryNames();
    }
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"forgotten", "kept"}));
}

// The lowest descriptor free now: a limit there leaves none to open (the
// limit is on a descriptor's number).
rlim_t lowestFreeDescriptor()
{
    // dup returns the lowest number not in use, and closing it frees that number again. If it is
    // 5, then 0 to 4 are taken, and a limit of 5, which allows just those numbers, leaves none to
    // open. The answer holds only until another descriptor is opened or closed.
    const int fd = ::dup(0);
    ::close(fd);
    return rlim_t(fd);
}

TEST(TemporaryNames, AFolderIsEmptiedWhenNoDescriptorIsLeftToOpenIt)
{
    // A poster's temporary folder when libvips ran out of descriptors: its
    // tiles' folder made, still empty, and a file beside it.
    Folder folder;
    fs::create_directories(folder.path() / "t" / "poster_files");
    write(folder.file("t/poster.html"), "x");
    TemporaryName name(folder.file("t"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary process
    // could not raise it again afterwards.
    const rlimit none{lowestFreeDescriptor(), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // The result is kept and checked later: the limit has to be restored first, since namesIn
    // needs a descriptor to read the folder.
    const bool removed = name.remove();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(removed);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
}

TEST(PosterOwnership, OurDescriptorsAndPagesAndNoneElse)
{
    const std::string ours = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\"\n"
                             "  Format=\"jpg\"\n  Overlap=\"1\"\n  TileSize=\"254\"\n  >\n"
                             "  <Size \n    Height=\"30\"\n    Width=\"4000\"\n  />\n</Image>\n";
    EXPECT_TRUE(isOurDescriptor(ours));
    const struct {
        const char *what;
        std::string from, to;
    } changes[] = {
        {"another tile size", "TileSize=\"254\"", "TileSize=\"256\""},
        {"another overlap", "Overlap=\"1\"", "Overlap=\"0\""},
        {"another format", "Format=\"jpg\"", "Format=\"webp\""},
        {"a size that is no number", "Width=\"4000\"", "Width=\"40x0\""},
        {"another element", "<Size ", "<Sized "},
        {"more inside", "</Image>", "<Extra/></Image>"},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        std::string other = ours;
        // One detail changes while the rest stays ours, so a refusal can only come from that
        // detail. The text in from has to occur in the descriptor: otherwise find returns npos and
        // replace throws.
        other.replace(other.find(c.from), c.from.size(), c.to);
        EXPECT_FALSE(isOurDescriptor(other));
    }
    const std::string page = "<!DOCTYPE html>\n<html>\n<meta name=\"moravel.version\" content=\"1\">\n"
                             "<script src=\"p_files/viewer/openseadragon.min.js\"></script>\n";
    EXPECT_TRUE(isOurPage(page));
    // These pages each miss a mark that the accepted one has: the first the script, the second the
    // version element, the third the doctype line.
    EXPECT_FALSE(isOurPage("<!DOCTYPE html>\n<meta name=\"moravel.version\" content=\"1\">\n"));
    EXPECT_FALSE(isOurPage("<!DOCTYPE html>\n<script src=\"openseadragon.min.js\"></script>\n"));
    EXPECT_FALSE(isOurPage("<html>\n<meta name=\"moravel.version\" content=\"1\">\n"
                           "<script src=\"openseadragon.min.js\"></script>\n"));
}

// A /proc/self/cgroup and a cgroup tree of the test's own.
class ControlGroups : public ::testing::Test {
protected:
    void groups(const std::string &lines) { write(m_folder.file("cgroup"), lines); }
    // The folder is relative to the tree's root, and an empty one means the root group itself.
    // Missing folders above it are made too, but they get no limit files of their own.
    void limit(const std::string &folder, const std::string &file, const std::string &value)
    {
        fs::create_directories(m_folder.path() / "root" / folder);
        write((m_folder.path() / "root" / folder / file).string(), value + "\n");
    }
    std::optional<std::uint64_t> room() const
    {
        return controlGroupMemoryRoom(m_folder.file("cgroup"), m_folder.file("root"));
    }

private:
    Folder m_folder;
};

TEST_F(ControlGroups, TheLeastRoomOfTheGroupAndThoseAboveIt)
{
    // cgroup v2: 1000 - 300 in the job's group, 5000 - 4500 above it.
    groups("0::/batch/job\n");
    limit("batch/job", "memory.max", "1000");
    limit("batch/job", "memory.current", "300");
    limit("batch", "memory.max", "5000");
    limit("batch", "memory.current", "4500");
    limit("", "memory.max", "max");
    limit("", "memory.current", "123456");
    // The job's group leaves 700 and the one above it 500. The root's "max" sets no limit, so its
    // 123456 in use do not count, and the smaller of the two rooms is the answer.
    EXPECT_EQ(room(), 500u);
}

TEST_F(ControlGroups, NoLimitIsNoRoomToCheck)
{
    groups("0::/batch/job\n");
    limit("batch/job", "memory.max", "max");
    limit("batch/job", "memory.current", "300");
    // No value is not the same as 0, which would mean a limit that is used up.
    EXPECT_EQ(room(), std::nullopt);
}

TEST_F(ControlGroups, VersionOneWithItsNumberForNoLimit)
{
    // Of the three lines only the one for the memory controller matters, and it is not the first.
    // Its path is looked up below "memory" in the tree.
    groups("12:pids:/x\n4:memory:/process/one\n1:cpu,cpuacct:/y\n");
    limit("memory/process/one", "memory.limit_in_bytes", "2000");
    limit("memory/process/one", "memory.usage_in_bytes", "2500");  // over: no room at all
    limit("memory/process", "memory.limit_in_bytes", "9223372036854771712");
    limit("memory/process", "memory.usage_in_bytes", "100");
    // 2000 - 2500 would wrap round to a huge number in unsigned arithmetic; the room has to stop
    // at 0. The parent's room is enormous and does not change the minimum.
    EXPECT_EQ(room(), 0u);
}

TEST_F(ControlGroups, AGroupWithoutItsFilesOrAnUnreadableLineSaysNothing)
{
    // One line has no colons and the other a path without its leading slash. Neither names a
    // group, and the result is no value rather than an error.
    groups("garbage\n0::relative\n");
    EXPECT_EQ(room(), std::nullopt);
}

} // namespace
} // namespace moravel
