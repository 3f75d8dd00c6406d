// The names a signal handler removes: what is registered and nothing else,
// folders with all they hold, even when no descriptor is left to open them.

#include "files/temporary_names.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::contentOf;
using test::namesIn;

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST(TemporaryNames, TheHandlersRemovalTakesWhatIsRegisteredAndNothingElse)
{
    test::TestFolder folder;
    writeFile(folder.file("file"), "x");
    fs::create_directories(folder.path() / "tree" / "a" / "b");
    fs::create_directories(folder.path() / "tree" / "empty");
    writeFile(folder.file("tree/a/b/deep"), "x");
    writeFile(folder.file("tree/top"), "x");
    writeFile(folder.file("forgotten"), "x");
    writeFile(folder.file("kept"), "x");
    {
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
    const int fd = ::dup(0);
    ::close(fd);
    return rlim_t(fd);
}

TEST(TemporaryNames, AFolderIsEmptiedWhenNoDescriptorIsLeftToOpenIt)
{
    // A poster's temporary folder when libvips ran out of descriptors: its
    // tiles' folder made, still empty, and a file beside it.
    test::TestFolder folder;
    fs::create_directories(folder.path() / "t" / "poster_files");
    writeFile(folder.file("t/poster.html"), "x");
    TemporaryName name(folder.file("t"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit none{lowestFreeDescriptor(), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool removed = name.remove();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(removed);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
}
} // namespace
} // namespace moravel
