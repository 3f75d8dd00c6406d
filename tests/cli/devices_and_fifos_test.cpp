// Targets that are not regular files are written into, never replaced: a
// FIFO or standard output receives the picture, /dev/full fails with the
// system's message, and the device node survives, also through a symbolic
// link. A full disc leaves nothing behind and an existing file as it was.

#include "tests/cli/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {
namespace {

// The picture of the FIFO, standard output and /dev/full tests. Its width of 301 makes a bitmap
// row of 903 bytes, which takes one byte of padding to reach a multiple of four, so the comparison
// below covers padding too. With --quiet, standard error can be compared exactly.
const std::vector<std::string> kPainted = {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--size",
                                           "301x203", "--iterations", "60", "--paint", "1", "3", "7", "--quiet"};

// The target comes last, so that a caller can still append --format for a name without an
// extension.
std::vector<std::string> paintedTo(const std::string &target)
{
    std::vector<std::string> arguments = kPainted;
    arguments.insert(arguments.end(), {"-o", target});
    return arguments;
}

// The bytes a regular file gets for the same picture.
std::string regularFileBytes(const std::string &extension)
{
    TemporaryFolder folder;
    const ChildEnd end = runRenderChild(paintedTo(folder.file("picture" + extension)));
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    return fileContent(folder.file("picture" + extension));
}

// lstat does not follow links, so this is false for a symbolic link or a regular file that has
// taken the node's place.
bool isCharacterDevice(const std::string &path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

TEST(DevicesAndFifos, AFifoReceivesThePicture)
{
    for (const std::string extension : {".png", ".bmp"}) {
        SCOPED_TRACE(extension);
        TemporaryFolder folder;
        const std::string fifo = folder.file("pipe" + extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        // The FIFO needs a reader running beside the child: opening it for writing waits for one,
        // and a pipe holds only a limited number of bytes before the writer has to wait.
        std::thread reader([&] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            char buffer[65536];
            ssize_t got;
            // read returns 0 once the last writer has closed the FIFO, which marks the end of the
            // picture.
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                received.append(buffer, std::size_t(got));
            close(fd);
        });
        const ChildEnd end = runRenderChild(paintedTo(fifo));
        // The thread appends to received by reference, so it must have ended before the bytes are
        // looked at.
        reader.join();
        EXPECT_EQ(end.exitStatus, 0) << end.standardError;
        EXPECT_EQ(end.standardError, "");
        struct stat status {};
        ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        // The FIFO is the single entry, so no temporary file was left beside it.
        EXPECT_EQ(folderEntries(folder.path()).size(), 1u);
        if (extension == ".png") {
            EXPECT_EQ(received, regularFileBytes(extension));
        } else {
            // A bitmap that cannot seek is stored from the top: the same
            // pixel rows in the opposite order, and a negative height.
            const std::string file = regularFileBytes(extension);
            ASSERT_EQ(received.size(), file.size());
            // Rounds 903 up to 904: (903 + 3) / 4 is 226, times 4. Without the padding, each row
            // after the first would be compared at the wrong place.
            const std::size_t rowBytes = (301 * 3 + 3) / 4 * 4;
            // The pixels start after 54 bytes of headers. Row 0 of the stream must equal row 202
            // of the file, and row 202 must equal row 0.
            for (std::size_t row = 0; row < 203; ++row)
                EXPECT_EQ(received.compare(54 + row * rowBytes, rowBytes, file, 54 + (202 - row) * rowBytes, rowBytes), 0)
                    << row;
            std::int32_t height = 0;
            // The height field lies at byte 22, which is not aligned for an int32, hence the copy.
            std::memcpy(&height, received.data() + 22, 4);
            EXPECT_EQ(height, -203);
        }
    }
}

TEST(DevicesAndFifos, StandardOutputReceivesThePicture)
{
    // This name has no extension to take the format from, so --format is added.
    std::vector<std::string> arguments = paintedTo("/dev/stdout");
    arguments.insert(arguments.end(), {"--format", "png"});
    const ChildEnd end = runRenderChild(arguments);
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    EXPECT_EQ(end.standardOutput, regularFileBytes(".png"));
}

TEST(DevicesAndFifos, DevFullFailsWithTheSystemsMessageAndSurvives)
{
    ASSERT_TRUE(isCharacterDevice("/dev/full"));
    TemporaryFolder folder;
    for (const std::string format : {"png", "bmp", "tif", "exr"}) {
        SCOPED_TRACE(format);
        // The link's own extension names the format, while the direct path to the device needs
        // --format.
        const std::string link = folder.file("full." + format);
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        std::vector<std::string> direct = paintedTo("/dev/full");
        direct.insert(direct.end(), {"--format", format});
        // The message must name the target as it was given: the link's path for the link, not the
        // device behind it.
        for (const auto &[arguments, target] : {std::pair{direct, std::string("/dev/full")}, {paintedTo(link), link}}) {
            const ChildEnd end = runRenderChild(arguments);
            EXPECT_EQ(end.exitStatus, 1);
            EXPECT_EQ(end.standardError, "moravel-render: Cannot write " + target + ": No space left on device\n");
            EXPECT_TRUE(isCharacterDevice("/dev/full"));
        }
        struct stat status {};
        ASSERT_EQ(lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
    // The four links, one for each format, and no partial file beside them.
    EXPECT_EQ(folderEntries(folder.path()).size(), 4u);
}

// A tmpfs of one megabyte, mounted for the test and unmounted after it,
// also when it fails.
class FullDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves m_mounted false, so TearDown, which still runs, has nothing to unmount.
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root (CI runs as root)";
        ASSERT_EQ(mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted) {
            // MNT_DETACH takes the mount away even while something still uses it. This happens
            // before m_folder is destroyed, so the folder is an ordinary one again by then.
            EXPECT_EQ(umount2(m_folder.path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    std::string file(const std::string &name) const { return m_folder.file(name); }
    std::vector<std::string> entries() const { return folderEntries(m_folder.path()); }

private:
    TemporaryFolder m_folder;
    bool m_mounted = false;
};

TEST_F(FullDisc, ANewPictureLeavesNothingAndAnOldOneStays)
{
    for (const std::string format : {"png", "bmp", "tif", "exr"}) {
        SCOPED_TRACE(format);
        const std::string old = file("old." + format);
        {
            const int fd = open(old.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "old picture", 11), 11);
            close(fd);
        }
        // Noise at 1200 iterations: far more than a megabyte in every format.
        for (const std::string &target : {file("new." + format), old}) {
            const ChildEnd end = runRenderChild({"--kind", "mandelbrot2", "--view", "-0.75", "-0.74", "0.1", "0.11",
                                                 "--size", "3000x3000", "--iterations", "300", "--paint", "1", "3",
                                                 "7", "--quiet", "-o", target});
            EXPECT_EQ(end.exitStatus, 1);
            EXPECT_EQ(end.standardError, "moravel-render: Cannot write " + target + ": No space left on device\n");
            // Holds for both targets: the new name must not appear at all, and the old file must
            // be the one entry.
            EXPECT_EQ(entries(), std::vector<std::string>{"old." + format});
            EXPECT_EQ(fileContent(old), "old picture");
        }
        // Removed so that the next format again starts with an empty disc and a single expected
        // entry.
        ASSERT_EQ(unlink(old.c_str()), 0);
    }
}

} // namespace
} // namespace moravel::test
