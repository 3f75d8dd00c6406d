// Inputs opened once and read through their descriptor: only a regular
// file is read, anything else is refused at once with its kind named, and
// reads see the file as it was opened.

#include "files/file_errors.h"
#include "files/input_file.h"
#include "tests/files/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace moravel {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, and file() turns a bare name into a path inside it. The
// folder goes with the fixture, so FIFOs, sockets and links need no clean-up; a link is removed
// itself, not what it points to.
class InputFileTest : public ::testing::Test {
protected:
    std::string file(const std::string &name) const { return m_folder.file(name); }
    std::string write(const std::string &name, const std::string &bytes) const { return m_folder.write(name, bytes); }

private:
    test::TestFolder m_folder;
};

// Returns the refusal's text, or "opened" if the constructor succeeds, so a path wrongly accepted
// shows as a plain mismatch of strings. An exception of another type escapes and fails the test.
std::string whyNot(const std::string &path)
{
    try {
        InputFile input(path);
        return "opened";
    } catch (const FileReadError &error) {
        return error.what();
    }
}

TEST_F(InputFileTest, AnythingButARegularFileIsRefusedWithItsKind)
{
    fs::create_directory(file("folder"));
    // Nobody writes to this one: a blocking open for reading would wait here for a writer.
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(file("written fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", file("zero").c_str()), 0);
    ASSERT_EQ(::symlink(file("folder").c_str(), file("link to folder").c_str()), 0);
    ASSERT_EQ(::symlink(file("nowhere").c_str(), file("dangling").c_str()), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = file("socket");
    // The path must fit the fixed array with one byte to spare: copy() adds no ending zero, so the
    // one from address{} has to remain.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is enough to create the socket's name in the folder; no connection is needed.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A writer that holds the FIFO open and writes nothing: a read would wait for ever.
    const int writer = ::open(file("written fifo").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);

    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {file("folder"), "a directory, not a file"},
        {file("link to folder"), "a directory, not a file"},
        {file("fifo"), "a FIFO, not a file"},
        {file("written fifo"), "a FIFO, not a file"},
        {"/dev/zero", "a character device, not a file"},
        {file("zero"), "a character device, not a file"},
        {"/dev/null", "a character device, not a file"},
        {file("socket"), "a socket, not a file"},
        {file("dangling"), "No such file or directory"},
        {file("missing"), "No such file or directory"},
        {file("folder") + "/x/y", "No such file or directory"},
        {"", "No such file or directory"},
    };
    // The whole message is compared, and links are judged by what they lead to.
    for (const auto &c : cases)
        EXPECT_EQ(whyNot(c.path), c.problem) << c.path;
    ::close(writer);
    ::close(listening);
}

TEST_F(InputFileTest, ReadsWhatIsThereAndNoMoreThanItsLimit)
{
    write("ten", "0123456789");
    const InputFile ten(file("ten"));
    EXPECT_EQ(ten.size(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(ten.readAt(3, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Only bytes 8 and 9 are left of the 16 asked for: a short count, not an error.
    EXPECT_EQ(ten.readAt(8, buffer, 16), 2u);
    EXPECT_EQ(ten.readAt(10, buffer, 16), 0u);
    EXPECT_EQ(ten.readAt(1000, buffer, 16), 0u);
    // The limit is inclusive: 10 bytes pass a limit of 10 and are refused at 9.
    EXPECT_EQ(ten.readWhole(10), "0123456789");
    try {
        ten.readWhole(9);
        ADD_FAILURE() << "read a file beyond its limit";
    } catch (const FileReadError &error) {
        EXPECT_STREQ(error.what(), "larger than 9 bytes");
    }
    // A sparse file of a terabyte: only the limit and one byte are read.
    write("huge", "");
    ASSERT_EQ(::truncate(file("huge").c_str(), off_t(1) << 40), 0);
    EXPECT_THROW(InputFile(file("huge")).readWhole(1 << 20), FileReadError);
}

TEST_F(InputFileTest, TheIdentityTellsAnotherFileOrAChangedOneFromTheSame)
{
    write("a", "a");
    write("b", "b");
    const FileIdentity a = InputFile(file("a")).identity();
    EXPECT_EQ(InputFile(file("a")).identity(), a);
    // Both files hold one byte, so size alone could not tell them apart.
    EXPECT_NE(InputFile(file("b")).identity(), a);
    // The same name, another file.
    fs::rename(file("b"), file("a"));
    EXPECT_NE(InputFile(file("a")).identity(), a);
    // The same file, written again.
    const FileIdentity before = InputFile(file("a")).identity();
    // The unnamed stream closes at the end of this statement, so the file has grown from 1 byte to
    // 5 before it is opened again.
    std::ofstream(file("a"), std::ios::app) << "more";
    EXPECT_NE(InputFile(file("a")).identity(), before);
}

} // namespace
} // namespace moravel
