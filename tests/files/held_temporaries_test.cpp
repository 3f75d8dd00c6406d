// Temporaries held under their lock: a remover leaves a held one alone and
// takes one whose holder has gone, folders with all they hold; a folder
// without our lock file, or of another name, is never taken.

#include "files/held_temporaries.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;

std::string leafOf(const std::string &path) { return fs::path(path).filename().string(); }

TEST(HeldTemporaries, AHeldFileStaysAndAFreeOneGoes)
{
    test::TestFolder folder;
    const HeldFile held = makeHeldFile(folder.path().string(), ".p.png.");
    EXPECT_TRUE(leafOf(held.path).starts_with(".p.png."));
    EXPECT_EQ(leafOf(held.path).size(), std::string(".p.png.").size() + 6);
    // Its name is marked: the same six characters under another prefix are not ours.
    folder.write(".r.png." + leafOf(held.path).substr(7), "the user's");
    EXPECT_EQ(removeLeftFiles(folder.path().string(), ".r.png."), std::vector<std::string>{});
    EXPECT_EQ(removeLeftFiles(folder.path().string(), ".p.png."), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(held.path));
    // Another descriptor of the same open file keeps the lock.
    const int again = ::dup(held.fd);
    ::close(held.fd);
    EXPECT_EQ(removeLeftFiles(folder.path().string(), ".p.png."), std::vector<std::string>{});
    ::close(again);
    EXPECT_EQ(removeLeftFiles(folder.path().string(), ".p.png."), std::vector<std::string>{leafOf(held.path)});
    EXPECT_FALSE(fs::exists(held.path));
}

TEST(HeldTemporaries, AHeldFolderStaysAndAFreeOneGoesWithAllItHolds)
{
    test::TestFolder folder;
    const HeldFolder held = makeHeldFolder(folder.path().string(), "moravel-");
    EXPECT_TRUE(fs::exists(fs::path(held.path) / kLockFileName));
    fs::create_directories(fs::path(held.path) / "tiles" / "0");
    folder.write(leafOf(held.path) + "/tiles/0/0_0.png", "tile");
    EXPECT_EQ(removeLeftFolders(folder.path().string(), "moravel-"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(fs::path(held.path) / "tiles" / "0" / "0_0.png"));
    ::close(held.lockFd);
    EXPECT_EQ(removeLeftFolders(folder.path().string(), "moravel-"), std::vector<std::string>{leafOf(held.path)});
    EXPECT_EQ(test::namesIn(folder.path()), std::vector<std::string>{});
}

TEST(HeldTemporaries, OnlyOursOfTheNameGiven)
{
    test::TestFolder folder;
    // A folder of our name without our lock file, and one of ours under another prefix.
    fs::create_directory(folder.path() / "moravel-AbCdEf");
    folder.write("moravel-AbCdEf/x", "the user's");
    const HeldFolder other = makeHeldFolder(folder.path().string(), ".q.dzi-");
    ::close(other.lockFd);
    // Files: ours but of another prefix, one with a character mkstemp never
    // makes, and ours in a folder's place.
    const HeldFile otherFile = makeHeldFile(folder.path().string(), ".q.png.");
    ::close(otherFile.fd);
    folder.write(".p.png.AbC-Ef", "the user's");
    folder.write(".p.png.backup", "the user's");
    fs::create_directory(folder.path() / ".p.png.Folder");
    const std::vector<std::string> before = test::namesIn(folder.path());
    EXPECT_EQ(removeLeftFolders(folder.path().string(), "moravel-"), std::vector<std::string>{});
    EXPECT_EQ(removeLeftFiles(folder.path().string(), ".p.png."), std::vector<std::string>{});
    EXPECT_EQ(test::namesIn(folder.path()), before);
    // An empty folder of our name: a live maker's that has its lock file
    // to make yet, or an earlier version's.
    fs::create_directory(folder.path() / "moravel-Empty0");
    EXPECT_EQ(removeLeftFolders(folder.path().string(), "moravel-"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(folder.path() / "moravel-Empty0"));
    // A missing folder is nothing to remove.
    EXPECT_EQ(removeLeftFiles((folder.path() / "missing").string(), ".p.png."), std::vector<std::string>{});
}

} // namespace
} // namespace moravel
