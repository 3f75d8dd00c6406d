// Writes into pipes and FIFOs, and the wait for a FIFO's reader: every byte
// arrives in order, and a stop request that was raised before the wait
// began, or while it goes on, ends it; a system call alone would wait for
// good, since no signal comes during it.

#include "files/descriptor_io.h"
#include "files/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace moravel {
namespace {

using namespace std::chrono_literals;

// A pipe whose ends close with the test; SIGPIPE ignored, so that a write
// into a pipe whose reader has gone fails instead of ending the test.
class Pipe {
public:
    Pipe()
    {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::pipe(m_ends), 0);
    }
    ~Pipe()
    {
        closeReader();
        closeWriter();
    }
    int reader() const { return m_ends[0]; }
    int writer() const { return m_ends[1]; }
    void closeReader() { closeEnd(0); }
    void closeWriter() { closeEnd(1); }
    // Fills the pipe to the last byte, as a reader that stopped reading leaves it.
    void fill()
    {
        const int flags = ::fcntl(writer(), F_GETFL);
        ::fcntl(writer(), F_SETFL, flags | O_NONBLOCK);
        const std::vector<char> bytes(65536, 'x');
        while (::write(writer(), bytes.data(), bytes.size()) > 0 || errno == EINTR) {
        }
        EXPECT_EQ(errno, EAGAIN);
        while (::write(writer(), bytes.data(), 1) > 0) {
        }
        ::fcntl(writer(), F_SETFL, flags);
    }

private:
    void closeEnd(int end)
    {
        if (m_ends[end] >= 0)
            ::close(m_ends[end]);
        m_ends[end] = -1;
    }
    int m_ends[2] = {-1, -1};
};

// The stop request the waits look at, lowered again after each test.
class DescriptorWaits : public testing::Test {
protected:
    void SetUp() override { watchStopRequest(&m_stop); }
    void TearDown() override { watchStopRequest(nullptr); }
    std::atomic<bool> m_stop{false};
};

// A thread of this process that records its id before it waits, so that the
// test can see it waiting (its wchan) instead of sleeping and assuming.
class WaitingThread {
public:
    pid_t id() const { return m_id.load(); }
    void started() { m_id.store(::gettid()); }
    // Until the thread waits in poll(); false when it never does.
    bool waitsInPoll() const
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (const pid_t thread = id()) {
                std::ifstream wchan("/proc/self/task/" + std::to_string(thread) + "/wchan");
                std::string where;
                if (wchan >> where && where.find("poll") != std::string::npos)
                    return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    std::atomic<pid_t> m_id{0};
};

// What a write ended with: its message, or "" when it wrote everything.
std::string writeOutcome(int fd, const std::vector<std::uint8_t> &bytes)
{
    try {
        writeAll(fd, bytes.data(), bytes.size());
        return "";
    } catch (const FileWriteError &error) {
        return error.what();
    }
}

TEST_F(DescriptorWaits, EveryByteGoesThroughAPipeInOrder)
{
    Pipe pipe;
    std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 2654435761u >> 13);
    auto received = std::async(std::launch::async, [&pipe] {
        std::vector<std::uint8_t> got;
        std::uint8_t buffer[10000];
        for (ssize_t n; (n = ::read(pipe.reader(), buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        return got;
    });
    EXPECT_EQ(writeOutcome(pipe.writer(), bytes), "");
    pipe.closeWriter();  // the reader sees the end
    EXPECT_EQ(received.get(), bytes);
}

TEST_F(DescriptorWaits, AStopRaisedBeforeTheWriteEndsAWaitForRoom)
{
    Pipe pipe;
    pipe.fill();
    m_stop = true;  // a signal that came while the program was busy elsewhere
    auto outcome = std::async(std::launch::async, writeOutcome, pipe.writer(), std::vector<std::uint8_t>(100, 1));
    const bool ended = outcome.wait_for(60s) == std::future_status::ready;
    if (!ended)
        pipe.closeReader();  // lets the write fail, so that the test can end
    EXPECT_TRUE(ended) << "the write waited for room although the stop was requested";
    EXPECT_EQ(outcome.get(), "Interrupted system call");
}

TEST_F(DescriptorWaits, AStopRaisedDuringTheWaitEndsIt)
{
    Pipe pipe;
    pipe.fill();
    WaitingThread writer;
    auto outcome = std::async(std::launch::async, [&] {
        writer.started();
        return writeOutcome(pipe.writer(), std::vector<std::uint8_t>(100, 1));
    });
    EXPECT_TRUE(writer.waitsInPoll()) << "a full pipe took the bytes";
    m_stop = true;  // no signal: the wait must look at the request itself
    const bool ended = outcome.wait_for(60s) == std::future_status::ready;
    if (!ended)
        pipe.closeReader();
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome.get(), "Interrupted system call");
}

TEST_F(DescriptorWaits, AWriteTakesNoMoreThanTheRoomAPollPromised)
{
    Pipe pipe;
    pipe.fill();
    // A reader that took one page and stopped: room for a page, not for the picture.
    char page[4096];
    ASSERT_EQ(::read(pipe.reader(), page, sizeof page), ssize_t(sizeof page));
    WaitingThread writer;
    auto outcome = std::async(std::launch::async, [&] {
        writer.started();
        return writeOutcome(pipe.writer(), std::vector<std::uint8_t>(100000, 1));
    });
    // The page went, and the write waits for more room.
    EXPECT_TRUE(writer.waitsInPoll());
    m_stop = true;
    const bool ended = outcome.wait_for(60s) == std::future_status::ready;
    if (!ended)
        pipe.closeReader();
    EXPECT_TRUE(ended) << "the write waits inside the system call";
    EXPECT_EQ(outcome.get(), "Interrupted system call");
}

TEST_F(DescriptorWaits, AReaderThatGoesAwayIsABrokenPipe)
{
    Pipe pipe;
    pipe.fill();
    pipe.closeReader();
    EXPECT_EQ(writeOutcome(pipe.writer(), std::vector<std::uint8_t>(100, 1)), "Broken pipe");
}

class FifoWaits : public DescriptorWaits {
protected:
    void SetUp() override
    {
        DescriptorWaits::SetUp();
        char name[] = "/tmp/moravel-fifo-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
        m_fifo = m_folder + "/pipe";
        ASSERT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        DescriptorWaits::TearDown();
    }
    std::string m_folder, m_fifo;
};

TEST_F(FifoWaits, TheOpenWaitsForTheReaderAndWritesBlockingOnceOpen)
{
    WaitingThread opener;
    auto opened = std::async(std::launch::async, [&] {
        opener.started();
        return openForWriting(m_fifo);
    });
    EXPECT_TRUE(opener.waitsInPoll()) << "opened without a reader";
    const int reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(opened.wait_for(60s), std::future_status::ready);
    const int fd = opened.get();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    ::close(reader);
}

TEST_F(FifoWaits, AStopBeforeOrDuringTheWaitForAReaderEndsIt)
{
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "raised before" : "raised during");
        m_stop = before;
        WaitingThread opener;
        auto opened = std::async(std::launch::async, [&] {
            opener.started();
            const int fd = openForWriting(m_fifo);
            return std::make_pair(fd, errno);
        });
        if (!before) {
            EXPECT_TRUE(opener.waitsInPoll());
            m_stop = true;
        }
        const bool ended = opened.wait_for(60s) == std::future_status::ready;
        int reader = -1;
        if (!ended)
            reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the open end
        EXPECT_TRUE(ended);
        const auto [fd, error] = opened.get();
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, EINTR);
        if (fd >= 0)
            ::close(fd);
        if (reader >= 0)
            ::close(reader);
        m_stop = false;
    }
}

} // namespace
} // namespace moravel
