// What an output may replace: only what moravel-render wrote. A poster's
// folder that holds the user's files, a folder in a file's place, or a part
// of the join itself is refused before anything is touched; a poster whose
// last step fails stays the old one whole; a symbolic link is written
// through to its target; every name the system allows can be written.

#include "tests/cli/child_process.h"
#include "tests/cli/folder_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moravel::test {
namespace {

// Runs moravel-render as a child process in temporary folders and judges it by its exit status,
// its error text and what is on disk afterwards. Where an output must be refused, the folder's
// tree is recorded before the run and must show no change after it. Where an output must be
// written, the result is compared with a separate render of the same picture or with the names
// expected in the folder. The small picture takes its iterations as a parameter, so an old output
// and its replacement can be told apart.
std::vector<std::string> smallPicture(const std::string &target, const std::string &iterations = "40")
{
    return {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--size", "40x30", "--iterations",
            iterations, "--quiet", "-o", target};
}

// The bytes of the small picture as one plain run writes them.
std::string plainRender(const std::string &extension, const std::string &iterations = "40")
{
    // The picture is rendered in a folder of its own, so its name cannot meet a file of the test
    // that asks for it. Comparing with these bytes works only if the output's name and place leave
    // no trace in the picture file.
    TemporaryFolder folder;
    const ChildEnd end = runRenderChild(smallPicture(folder.file("plain" + extension), iterations));
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    return fileContent(folder.file("plain" + extension));
}

// The exit status is left to the caller, because many of the tests expect this run to fail.
ChildEnd renderInto(const TemporaryFolder &folder, const std::string &name, const std::string &iterations = "40")
{
    return runRenderChild(smallPicture(folder.file(name), iterations));
}

// A poster of ours, then the user's things in its place or beside it.
struct ForeignCase {
    const char *what;
    std::function<void(const TemporaryFolder &)> make;
    // The {} stands for the temporary folder's path, which is known only once the case runs.
    std::string reason;  // after "Cannot create FOLDER/p.dzi: "
};

TEST(OutputOwnership, APosterThatHoldsTheUsersThingsIsRefusedAndLeftAsItWas)
{
    // The poster in place has 30 iterations and the refused run asks for 40, so an output replaced
    // by mistake would differ from the recorded one. A failed ASSERT_EQ leaves only this lambda,
    // not the test.
    const auto ourPoster = [](const TemporaryFolder &folder) {
        const ChildEnd end = renderInto(folder, "p.dzi", "30");
        ASSERT_EQ(end.exitStatus, 0) << end.standardError;
    };
    const std::vector<ForeignCase> cases = {
        {"a folder named like the descriptor",
         [](const TemporaryFolder &f) {
             ASSERT_EQ(mkdir(f.file("p.dzi").c_str(), 0755), 0);
             writeFile(f.file("p.dzi/mine.txt"), "mine");
         },
         "'{}/p.dzi' is a folder, not a poster's descriptor"},
        {"an empty folder named like the descriptor",
         [](const TemporaryFolder &f) { ASSERT_EQ(mkdir(f.file("p.dzi").c_str(), 0755), 0); },
         "'{}/p.dzi' is a folder, not a poster's descriptor"},
        {"a folder named like the page",
         [](const TemporaryFolder &f) {
             ASSERT_EQ(mkdir(f.file("p.html").c_str(), 0755), 0);
             writeFile(f.file("p.html/index.html"), "<p>mine</p>");
         },
         "'{}/p.html' is a folder, not a poster's page"},
        {"the user's own page",
         [](const TemporaryFolder &f) { writeFile(f.file("p.html"), "<html><body>my notes</body></html>"); },
         "'{}/p.html' is not a page that moravel-render writes"},
        {"the user's own file named like the descriptor",
         [](const TemporaryFolder &f) { writeFile(f.file("p.dzi"), "my dictionary"); },
         "'{}/p.dzi' is not a descriptor that moravel-render writes"},
        {"the user's file at the top of the tiles' folder",
         [&](const TemporaryFolder &f) {
             ourPoster(f);
             writeFile(f.file("p_files/notes.txt"), "mine");
         },
         "'{}/p_files/notes.txt' is not part of a poster that moravel-render writes"},
        {"the user's file among the tiles",
         [&](const TemporaryFolder &f) {
             // Deep Zoom gives a picture 40 pixels wide the levels 0 to 6, as 64 is the first
             // power of two that is not below 40. Level 3 is therefore one of the poster's own
             // folders, and the message has to name the file inside it.
             ourPoster(f);
             writeFile(f.file("p_files/3/holiday.jpg"), "mine");
         },
         "'{}/p_files/3/holiday.jpg' is not part of a poster that moravel-render writes"},
        {"the user's file beside the viewer",
         [&](const TemporaryFolder &f) {
             ourPoster(f);
             writeFile(f.file("p_files/viewer/images/mine.png"), "mine");
         },
         "'{}/p_files/viewer/images/mine.png' is not part of a poster that moravel-render writes"},
        {"the user's folder of their own",
         [](const TemporaryFolder &f) {
             ASSERT_EQ(mkdir(f.file("p_files").c_str(), 0755), 0);
             ASSERT_EQ(mkdir(f.file("p_files/letters").c_str(), 0755), 0);
             writeFile(f.file("p_files/letters/2023.txt"), "mine");
         },
         "'{}/p_files/letters' is not part of a poster that moravel-render writes"},
        {"a link in the place of the tiles' folder",
         [&](const TemporaryFolder &f) {
             // The link's target lies inside the temporary folder too, so the recorded tree also
             // shows whether something was written or removed through the link.
             ASSERT_EQ(mkdir(f.file("elsewhere").c_str(), 0755), 0);
             writeFile(f.file("elsewhere/mine.txt"), "mine");
             ASSERT_EQ(symlink("elsewhere", f.file("p_files").c_str()), 0);
         },
         "'{}/p_files' is a symbolic link, not a poster's folder"},
        {"a file in the place of the tiles' folder",
         [](const TemporaryFolder &f) { writeFile(f.file("p_files"), "mine"); },
         "'{}/p_files' is a file, not a poster's folder"},
    };
    for (const ForeignCase &c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        c.make(folder);
        // The tree is recorded after the case has set up its files, so the user's things are part
        // of what must stay.
        const FolderTree before = folderTree(folder.path());
        const ChildEnd end = renderInto(folder, "p.dzi");
        std::string reason = c.reason;
        // Each reason holds the two characters {} exactly once. A reason without them would make
        // replace throw, because find would return npos.
        reason.replace(reason.find("{}"), 2, folder.path());
        EXPECT_EQ(end.exitStatus, 1);
        // The whole error text is compared, so a second message or a stray warning fails the case
        // as well.
        EXPECT_EQ(end.standardError, "moravel-render: Cannot create " + folder.file("p.dzi") + ": " + reason + "\n");
        EXPECT_EQ(treeChanges(before, folderTree(folder.path())), "");
    }
}

TEST(OutputOwnership, OurOwnPosterIsReplacedWhole)
{
    // Another picture (more iterations, JPEG tiles) replaced by a PNG-tiled one.
    TemporaryFolder folder;
    // The old poster is wider than the new one, 300 pixels against 40, and has tiles of another
    // format. It therefore has files that the new poster has no use for, and any left behind would
    // show as a difference from the poster rendered into an empty folder.
    ASSERT_EQ(runRenderChild({"--size", "300x20", "--tile-format", "jpeg", "--quiet", "-o", folder.file("p.dzi")})
                  .exitStatus,
              0);
    TemporaryFolder expected;
    ASSERT_EQ(renderInto(expected, "p.dzi").exitStatus, 0);
    const ChildEnd end = renderInto(folder, "p.dzi");
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    FolderTree written = folderTree(folder.path());
    FolderTree plain = folderTree(expected.path());
    // The pages differ in the folder they name in the commands only where the names do; here they are the same.
    EXPECT_EQ(treeChanges(plain, written), "");
}

// Makes the last step of a poster's commit fail: the descriptor cannot be
// replaced. An immutable file where the file system has the flag, else a
// file that a mount holds in place (both as root, as CI runs).
class HeldInPlace {
public:
    explicit HeldInPlace(const std::string &path) : m_path(path)
    {
        // The flags are read and set through an open descriptor, for which reading access is
        // enough. O_CLOEXEC keeps the descriptor out of child processes.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The bit is added to the flags just read, so the file's other flags stay as they are.
            // If setting it fails, for want of the right or of support in the file system,
            // m_immutable stays false and the mount is tried next.
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            close(fd);
        // The file is mounted onto itself, so its content reads as before, but Linux refuses to
        // rename another file over a mount point.
        if (!m_immutable)
            m_mounted = mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    // Only the hold that was obtained is undone. It has to be undone before the folder is cleared
    // away, because an immutable file cannot be deleted, even by root.
    ~HeldInPlace()
    {
        if (m_immutable) {
            const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            ioctl(fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
            close(fd);
        }
        // MNT_DETACH takes the mount out of the tree at once, even if something still has the file
        // open.
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
    }
    bool held() const { return m_immutable || m_mounted; }
    // These are the system's texts for EPERM and EBUSY, the errors that replacing the file gives
    // under each kind of hold. The test expects the text at the end of the message.
    const char *how() const { return m_immutable ? "Operation not permitted" : "Device or resource busy"; }

private:
    std::string m_path;
    bool m_immutable = false;
    bool m_mounted = false;
};

TEST(OutputOwnership, APosterWhoseLastStepFailsStaysTheOldOneWhole)
{
    // The replacement uses the default tile format, so the old poster is tried with two formats,
    // to cover old and new tiles that share an extension as well as those that do not.
    for (const std::string tiles : {"png", "jpeg"}) {
        SCOPED_TRACE(tiles);
        TemporaryFolder folder;
        ASSERT_EQ(runRenderChild({"--size", "300x20", "--tile-format", tiles, "--quiet", "-o", folder.file("p.dzi")})
                      .exitStatus,
                  0);
        const FolderTree before = folderTree(folder.path());
        ChildEnd end;
        std::string how;
        {
            // The hold lasts only for this block, so the file is released again before the trees
            // are compared and the folder goes out of scope.
            const HeldInPlace descriptor(folder.file("p.dzi"));
            // Without a hold the render would simply succeed, so the test stops here with the
            // reason instead of failing later on the exit status.
            ASSERT_TRUE(descriptor.held()) << "neither an immutable flag nor a bind mount (run as root)";
            how = descriptor.how();
            end = renderInto(folder, "p.dzi");
        }
        EXPECT_EQ(end.exitStatus, 1);
        // The message says "Cannot write" where the refusals above say "Cannot create": this run
        // got past the checks and failed while putting the poster in place. The old tiles and page
        // must be there again all the same.
        EXPECT_EQ(end.standardError, "moravel-render: Cannot write " + folder.file("p.dzi") + ": " + how + "\n");
        EXPECT_EQ(treeChanges(before, folderTree(folder.path())), "");
    }
}

TEST(OutputOwnership, AJoinNeverReplacesOneOfItsParts)
{
    TemporaryFolder folder;
    for (const std::string k : {"0", "1"})
        ASSERT_EQ(runRenderChild({"--size", "40x30", "--part", k + "/2", "--quiet", "-o", folder.file("part-" + k + ".png")})
                      .exitStatus,
                  0);
    ASSERT_EQ(symlink("part-0.png", folder.file("link.png").c_str()), 0);
    // A hard link has no target to follow: both names belong to the same file. Comparing paths,
    // even resolved ones, would not find this case.
    ASSERT_EQ(link(folder.file("part-1.png").c_str(), folder.file("hard.png").c_str()), 0);
    struct Case {
        const char *what;
        std::string output;
        std::vector<std::string> parts;
        std::string part;  // the one named in the message
    };
    // The message repeats both names as they were given on the command line. With link.png as the
    // output it names part-0.png as the part, and with link.png among the parts it names link.png.
    const std::vector<Case> cases = {
        {"the part itself", folder.file("part-0.png"), {folder.file("part-0.png"), folder.file("part-1.png")},
         folder.file("part-0.png")},
        {"the last part", folder.file("part-1.png"), {folder.file("part-0.png"), folder.file("part-1.png")},
         folder.file("part-1.png")},
        {"a link to a part", folder.file("link.png"), {folder.file("part-0.png"), folder.file("part-1.png")},
         folder.file("part-0.png")},
        {"a part through a link", folder.file("part-0.png"), {folder.file("link.png"), folder.file("part-1.png")},
         folder.file("link.png")},
        {"another name of a part", folder.file("hard.png"), {folder.file("part-0.png"), folder.file("part-1.png")},
         folder.file("part-1.png")},
        {"the same file by another path", folder.path() + "/./part-1.png",
         {folder.file("part-0.png"), folder.file("part-1.png")}, folder.file("part-1.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, which works because a refused join leaves it as it was. A
        // case that did write would also spoil the parts for the cases after it.
        const FolderTree before = folderTree(folder.path());
        std::vector<std::string> arguments = {"join", "--quiet", "-o", c.output};
        arguments.insert(arguments.end(), c.parts.begin(), c.parts.end());
        const ChildEnd end = runRenderChild(arguments);
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.standardError, "moravel-render: join: the output '" + c.output + "' is the part '" + c.part
                                         + "'; nothing written\n");
        EXPECT_EQ(treeChanges(before, folderTree(folder.path())), "");
    }
}

TEST(OutputOwnership, APictureMayReplaceTheFileItsParametersCameFrom)
{
    // The parameters are read whole before the new file is begun: a bigger
    // render of the same view in place of the small one is what was asked.
    TemporaryFolder folder;
    ASSERT_EQ(renderInto(folder, "view.png", "25").exitStatus, 0);
    // The view and the size come from the file that is about to be replaced, and only the
    // iterations are given anew. The result must equal a plain render with 40 iterations byte for
    // byte.
    const ChildEnd end = runRenderChild({"--from", folder.file("view.png"), "--iterations", "40", "--quiet", "-o",
                                         folder.file("view.png")});
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(fileContent(folder.file("view.png")), plainRender(".png"));
    // A single entry also shows that no temporary file is left beside the picture.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"view.png"});
}

TEST(OutputOwnership, ASymbolicLinkIsWrittenThroughToItsTarget)
{
    for (const std::string extension : {".png", ".tif", ".bmp"}) {
        SCOPED_TRACE(extension);
        const std::string expected = plainRender(extension);
        struct Case {
            const char *what;
            // The names and targets are held without an extension, which is added when the links
            // are made, so the same cases serve all three formats.
            std::vector<std::pair<std::string, std::string>> links;  // name in links/ -> its target
            bool targetExists;
        };
        const std::vector<Case> cases = {
            {"a link to a picture", {{"out", "../pictures/real"}}, true},
            {"a link to a name not yet written", {{"out", "../pictures/real"}}, false},
            {"a link to a link", {{"out", "step"}, {"step", "../pictures/real"}}, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            TemporaryFolder folder;
            // The targets are relative to the folder that holds the link: "../pictures/real" leads
            // from links/ to pictures/. Resolved against the working directory, it would lead
            // somewhere else.
            ASSERT_EQ(mkdir(folder.file("links").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(folder.file("pictures").c_str(), 0755), 0);
            for (const auto &[name, target] : c.links)
                ASSERT_EQ(symlink((target + extension).c_str(), folder.file("links/" + name + extension).c_str()), 0);
            if (c.targetExists)
                writeFile(folder.file("pictures/real" + extension), "old");
            const FolderTree before = folderTree(folder.path());
            const ChildEnd end = runRenderChild(smallPicture(folder.file("links/out" + extension)));
            EXPECT_EQ(end.exitStatus, 0) << end.standardError;
            FolderTree after = folderTree(folder.path());
            // In the recorded tree a regular file is the word "file", a space and its content. If
            // the target was not written, the lookup adds an empty entry and the comparison fails.
            EXPECT_EQ(after["pictures/real" + extension], "file " + expected);
            after.erase("pictures/real" + extension);
            // With the target taken out of both trees, the rest must be equal, so the links must
            // still be links and no other file may have appeared. Where the target did not exist
            // before, this erase does nothing.
            FolderTree unchanged = before;
            unchanged.erase("pictures/real" + extension);
            EXPECT_EQ(treeChanges(unchanged, after), "");
        }
    }
}

TEST(OutputOwnership, ASymbolicLinkToAPostersDescriptorWritesThePosterBesideIt)
{
    TemporaryFolder folder;
    ASSERT_EQ(mkdir(folder.file("posters").c_str(), 0755), 0);
    ASSERT_EQ(renderInto(folder, "posters/real.dzi", "30").exitStatus, 0);
    ASSERT_EQ(symlink("posters/real.dzi", folder.file("p.dzi").c_str()), 0);
    // The expected tree is rendered straight to the real name and gets its link afterwards. Equal
    // trees mean that no page or tiles' folder was made beside the link itself.
    TemporaryFolder expected;
    ASSERT_EQ(mkdir(expected.file("posters").c_str(), 0755), 0);
    ASSERT_EQ(renderInto(expected, "posters/real.dzi").exitStatus, 0);
    ASSERT_EQ(symlink("posters/real.dzi", expected.file("p.dzi").c_str()), 0);

    const ChildEnd end = renderInto(folder, "p.dzi");
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(treeChanges(folderTree(expected.path()), folderTree(folder.path())), "");
}

std::string repeated(const std::string &text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(OutputOwnership, TheLongestNamesAreWritten)
{
    // 255 bytes is the longest name of a file; a poster's longest is the
    // one whose tiles' folder NAME_files has 255.
    struct Case {
        std::string name;
        int status;
        std::string message;
    };
    // 249 bytes and "_files" make 255. One more letter gives a descriptor of only 254 bytes, which
    // the system would accept, but a folder of 256, so the poster has to be refused for its
    // folder's sake.
    const std::string poster = repeated("p", 249);
    // The limit counts bytes, not letters: 251 + 4 = 255 fits and 252 + 4 = 256 does not, while
    // 125 letters of two bytes with "d.png" make 255 again.
    const std::vector<Case> cases = {
        {repeated("a", 251) + ".png", 0, ""},
        {repeated("b", 251) + ".tif", 0, ""},
        {repeated("c", 251) + ".bmp", 0, ""},
        {repeated("\xc3\xa9", 125) + "d.png", 0, ""},  // 125 two-byte letters
        {poster + ".dzi", 0, ""},
        {poster + "q.dzi", 1, "File name too long"},
        {repeated("r", 252) + ".png", 1, "File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes, " + c.name.substr(c.name.rfind('.')));
        TemporaryFolder folder;
        // The second run needs room for any temporary name it uses while the old output still
        // holds the longest name allowed. A refused name is tried once, since it leaves nothing to
        // replace.
        for (int run = 0; run < 2; ++run) {  // written, then replaced
            const ChildEnd end = renderInto(folder, c.name);
            EXPECT_EQ(end.exitStatus, c.status) << end.standardError;
            if (c.status != 0) {
                EXPECT_EQ(end.standardError,
                          "moravel-render: Cannot create " + folder.file(c.name) + ": " + c.message + "\n");
                EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{});
                break;
            }
            EXPECT_EQ(end.standardError, "");
            std::vector<std::string> names = folderEntries(folder.path());
            // The entries are sorted so that the order in which the folder lists them does not
            // matter. In byte order the dot comes before the underscore, so the descriptor and the
            // page come before the tiles' folder.
            std::sort(names.begin(), names.end());
            if (c.name.ends_with(".dzi"))
                EXPECT_EQ(names, (std::vector<std::string>{poster + ".dzi", poster + ".html", poster + "_files"}));
            else
                EXPECT_EQ(names, std::vector<std::string>{c.name});
        }
    }
}

TEST(OutputOwnership, NamesThatLookLikeLibraryOptionsOrQuotesAreWrittenAsTheyAre)
{
    // Brackets at the end of a name can be taken for a list of options by a library that accepts
    // options in file names, and quotes for the bounds of a name. Each of these must end up in the
    // file's name unchanged.
    for (const std::string stem : {"br[1]", "\"q", "'q", "[x]", "a b", "q\"", "x[fail_on=none]"}) {
        for (const std::string extension : {".dzi", ".tif", ".png"}) {
            SCOPED_TRACE(stem + extension);
            TemporaryFolder folder;
            for (const std::string iterations : {"30", "40"}) {  // written, then replaced
                const ChildEnd end = renderInto(folder, stem + extension, iterations);
                EXPECT_EQ(end.exitStatus, 0) << end.standardError;
            }
            std::vector<std::string> names = folderEntries(folder.path());
            std::sort(names.begin(), names.end());
            if (extension == ".dzi") {
                EXPECT_EQ(names, (std::vector<std::string>{stem + ".dzi", stem + ".html", stem + "_files"}));
                // The page records the iterations, so finding 40 there shows that the second run
                // replaced the page of the first, which had 30.
                EXPECT_NE(fileContent(folder.file(stem + ".html")).find("content=\"40\""), std::string::npos);
            } else {
                EXPECT_EQ(names, std::vector<std::string>{stem + extension});
                // The picture must have the same bytes as one written under a plain name, so
                // nothing in the odd name was taken as a setting for the writer.
                EXPECT_EQ(fileContent(folder.file(stem + extension)), plainRender(extension));
            }
        }
    }
}

} // namespace
} // namespace moravel::test
