// The memory the control groups leave the process: the least room over its
// group and those above it, in both versions of the groups, and nothing
// where there is no limit or nothing to read.

#include "files/system_room.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace moravel {
namespace {

namespace fs = std::filesystem;

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A /proc/self/cgroup and a cgroup tree of the test's own.
class ControlGroups : public ::testing::Test {
protected:
    void groups(const std::string &lines) { writeFile(m_folder.file("cgroup"), lines); }
    void limit(const std::string &folder, const std::string &file, const std::string &value)
    {
        fs::create_directories(m_folder.path() / "root" / folder);
        writeFile((m_folder.path() / "root" / folder / file).string(), value + "\n");
    }
    std::optional<std::uint64_t> room() const
    {
        return controlGroupMemoryRoom(m_folder.file("cgroup"), m_folder.file("root"));
    }

private:
    test::TestFolder m_folder;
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
    EXPECT_EQ(room(), 500u);
}

TEST_F(ControlGroups, NoLimitIsNoRoomToCheck)
{
    groups("0::/batch/job\n");
    limit("batch/job", "memory.max", "max");
    limit("batch/job", "memory.current", "300");
    EXPECT_EQ(room(), std::nullopt);
}

TEST_F(ControlGroups, VersionOneWithItsNumberForNoLimit)
{
    groups("12:pids:/x\n4:memory:/process/one\n1:cpu,cpuacct:/y\n");
    limit("memory/process/one", "memory.limit_in_bytes", "2000");
    limit("memory/process/one", "memory.usage_in_bytes", "2500");  // over: no room at all
    limit("memory/process", "memory.limit_in_bytes", "9223372036854771712");
    limit("memory/process", "memory.usage_in_bytes", "100");
    EXPECT_EQ(room(), 0u);
}

TEST_F(ControlGroups, AGroupWithoutItsFilesOrAnUnreadableLineSaysNothing)
{
    groups("garbage\n0::relative\n");
    EXPECT_EQ(room(), std::nullopt);
}

} // namespace
} // namespace moravel
