// The file a picture is written to: put in place only when complete, with
// the mode of the file it replaces and through the link to it, the old one
// back when the last look says no, and a missing folder named as such.

#include "files/held_temporaries.h"
#include "files/output_file.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::contentOf;
using test::namesIn;

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Replacement, AFileThatMayNotStayPutsTheOldOneBack)
{
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "over an old file" : "a new name");
        test::TestFolder folder;
        if (old)
            writeFile(folder.file("p.png"), "old");
        {
            OutputFile file(folder.file("p.png"));
            file.open();
            ASSERT_EQ(::write(file.target().fd, "new", 3), 3);
            int asked = 0;
            const bool kept = file.commit([&] {
                // Asked once the new file holds the name.
                ++asked;
                EXPECT_EQ(contentOf(folder.file("p.png")), "new");
                return false;
            });
            EXPECT_FALSE(kept);
            EXPECT_EQ(asked, 1);
        }
        EXPECT_EQ(namesIn(folder.path()), old ? std::vector<std::string>{"p.png"} : std::vector<std::string>{});
        if (old) {
            EXPECT_EQ(contentOf(folder.file("p.png")), "old");
        }
    }
}

// While the old file bears the temporary name, swapped out at the commit's
// last step, another run that looks for what dead runs left takes nothing:
// the old one comes back whole.
TEST(Replacement, TheOldFileSwappedOutIsNoLeftoverToAnotherRun)
{
    test::TestFolder folder;
    writeFile(folder.file("p.png"), "old");
    {
        OutputFile file(folder.file("p.png"));
        file.open();
        ASSERT_EQ(::write(file.target().fd, "new", 3), 3);
        const bool kept = file.commit([&] {
            EXPECT_EQ(removeLeftFiles(folder.path().string(), ".p.png."), std::vector<std::string>{});
            return false;
        });
        EXPECT_FALSE(kept);
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"p.png"});
    EXPECT_EQ(contentOf(folder.file("p.png")), "old");
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplacesAndTheLinkToIt)
{
    test::TestFolder folder;
    const std::string real = folder.file("real.png"), link = folder.file("link.png");
    writeFile(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    OutputFile file(link);
    file.open();
    ASSERT_EQ(write(file.target().fd, "new", 3), 3);
    file.commit();
    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(contentOf(real), "new");
}

TEST(OutputFile, AFolderThatIsMissingSaysSo)
{
    OutputFile file("/nonexistent-folder/x.png");
    try {
        file.open();
        FAIL() << "opened";
    } catch (const FileWriteError &error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}
} // namespace
} // namespace moravel
