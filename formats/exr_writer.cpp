#include "formats/exr_writer.h"

#include "files/descriptor_io.h"
#include "formats/exr_layout.h"
#include "rows/row_pool.h"
#include "view/single_quoted.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace moravel {

namespace {

// The library's output, at a position of its choosing in one descriptor.
// A failed write is kept: the library drops what its destructor meets (the
// table of offsets is written there), so finish() asks afterwards.
class DescriptorStream : public Imf::OStream {
public:
    DescriptorStream(int fd, const std::string &name) : Imf::OStream(name.c_str()), m_fd(fd) {}

    void write(const char data[], int size) override
    {
        if (m_error)
            throw PictureWriteError(*m_error);
        try {
            writeAllAt(m_fd, data, std::size_t(size), m_position);
        } catch (const PictureWriteError &error) {
            m_error = error.what();
            throw;
        }
        m_position += std::uint64_t(size);
    }

    std::uint64_t tellp() override { return m_position; }
    void seekp(std::uint64_t position) override { m_position = position; }

    const std::optional<std::string> &error() const { return m_error; }

private:
    int m_fd;
    std::uint64_t m_position = 0;
    std::optional<std::string> m_error;
};

// A file in TMPDIR (the run's scratch folder), gone from the folder at
// once, for a target that is not a regular file; none otherwise.
class ScratchFile {
public:
    explicit ScratchFile(bool wanted)
    {
        if (!wanted)
            return;
        const char *base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/moravel-exr-XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw PictureWriteError(systemMessage(errno));
        ::unlink(name.c_str());
    }
    ~ScratchFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The library's own threads, shared by the process: grown, never shrunk,
// so that two writers never take them from each other.
void ensureLibraryThreads(int threads)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (Imf::globalThreadCount() < threads)
        Imf::setGlobalThreadCount(threads);
}

Imf::Header headerOf(const PictureInfo &info)
{
    const ExrWindows windows = exrWindowsOf(info);
    Imf::Header header(Imath::Box2i({0, 0}, {windows.displayMaxX, windows.displayMaxY}),
                       Imath::Box2i({0, windows.dataMinY}, {windows.displayMaxX, windows.dataMaxY}));
    header.compression() = Imf::ZIP_COMPRESSION;
    header.zipCompressionLevel() = kExrZipLevel;
    header.channels().insert(std::string(kExrCountChannel), Imf::Channel(Imf::UINT));
    header.channels().insert(std::string(kExrModulusChannel), Imf::Channel(Imf::FLOAT));
    for (const TextEntry &entry : info.text) {
        if (const auto problem = exrAttributeNameProblem(entry.key))
            throw PictureWriteError("the text pair " + singleQuoted(entry.key) + " cannot be kept: " + *problem);
        if (header.find(entry.key) != header.end())
            throw PictureWriteError("the text pair " + singleQuoted(entry.key) + " is given twice");
        header.insert(entry.key, Imf::StringAttribute(entry.value));
    }
    return header;
}

// Rows of the picture, a batch of blocks at a time.
struct Batch {
    std::vector<std::uint32_t> counts;  // its rows, one after another
    std::vector<float> moduli;
    std::int32_t firstRow = 0;          // in the data window
    std::int64_t rows = 0;
};

// The library compresses the blocks of one call to write on its threads and
// returns once all of them are out. So the rows go to it in batches of as
// many blocks as it keeps in flight, each written by a thread of the
// writer's own while the next batch fills: the rows are computed while
// the blocks before them are compressed.
class ExrWriter : public RowWriter {
public:
    ExrWriter(const PictureInfo &info, const OutputTarget &target, int threads)
        : m_width(info.width), m_deviceFd(target.regular ? -1 : target.fd), m_scratch(!target.regular),
          m_fd(target.regular ? target.fd : m_scratch.fd()), m_stream(m_fd, target.path)
    {
        const Imf::Header header = headerOf(info);
        const int compressing = exrCompressionThreads(info.width, threads);
        // The library keeps two blocks in flight a thread, one without threads.
        m_batchRows = kExrBlockRows * std::max(1, 2 * compressing);
        for (Batch &batch : m_batches) {
            batch.counts.resize(std::size_t(m_batchRows * m_width));
            batch.moduli.resize(batch.counts.size());
        }
        m_batches[0].firstRow = std::int32_t(info.firstRow);
        ensureLibraryThreads(compressing);
        guarded([&] { m_file.emplace(m_stream, header, compressing); });
        m_thread = std::thread([this] { writeBatches(); });
    }

    // An abandoned picture: the batch being written ends, a batch handed
    // over after it is not written, the library ends its blocks in flight
    // as it closes.
    ~ExrWriter() override
    {
        stopWriting();
        m_file.reset();
    }

    void writeRow(const std::uint8_t *pixels) override
    {
        Batch &batch = m_batches[m_filling];
        const auto at = std::size_t(batch.rows * m_width);
        CountRow::unpack(pixels, m_width, batch.counts.data() + at, batch.moduli.data() + at);
        if (++batch.rows == m_batchRows)
            handOver();
    }

    void finish() override
    {
        if (m_batches[m_filling].rows > 0)
            handOver();
        waitForTheWriting();
        stopWriting();
        throwWriteError();
        // The table of the blocks' offsets goes out as the file closes.
        guarded([&] { m_file.reset(); });
        if (m_stream.error())
            throw PictureWriteError(*m_stream.error());
        if (m_deviceFd >= 0)
            copyWholeFile(m_fd, m_deviceFd);
    }

private:
    // The filled batch to the writing thread, once it has written the one
    // before; the other batch fills meanwhile.
    void handOver()
    {
        waitForTheWriting();
        throwWriteError();
        const Batch &filled = m_batches[m_filling];
        const std::int32_t next = filled.firstRow + std::int32_t(filled.rows);
        {
            const std::lock_guard lock(m_mutex);
            m_toWrite = &m_batches[m_filling];
        }
        m_changed.notify_all();
        m_filling = 1 - m_filling;
        m_batches[m_filling].firstRow = next;
        m_batches[m_filling].rows = 0;
    }

    void waitForTheWriting()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_toWrite == nullptr; });
    }

    void stopWriting()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void throwWriteError()
    {
        const std::lock_guard lock(m_mutex);
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

    // The writing thread: each batch handed over, until told to stop.
    void writeBatches()
    {
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_toWrite; });
                // finish() waits for the last batch first: a batch still here is an abandoned picture's.
                if (m_stop)
                    return;
                batch = m_toWrite;
            }
            std::exception_ptr error;
            if (!m_failed) {
                try {
                    write(*batch);
                } catch (...) {
                    error = std::current_exception();
                    m_failed = true;
                }
            }
            {
                const std::lock_guard lock(m_mutex);
                m_toWrite = nullptr;
                if (error)
                    m_error = error;
            }
            m_changed.notify_all();
        }
    }

    void write(const Batch &batch)
    {
        const Imath::Box2i rows({0, batch.firstRow},
                                {std::int32_t(m_width - 1), std::int32_t(batch.firstRow + batch.rows - 1)});
        const std::size_t rowStride = std::size_t(m_width) * 4;
        guarded([&] {
            Imf::FrameBuffer frame;
            frame.insert(std::string(kExrCountChannel),
                         Imf::Slice::Make(Imf::UINT, batch.counts.data(), rows, 4, rowStride));
            frame.insert(std::string(kExrModulusChannel),
                         Imf::Slice::Make(Imf::FLOAT, batch.moduli.data(), rows, 4, rowStride));
            m_file->setFrameBuffer(frame);
            m_file->writePixels(int(batch.rows));
        });
    }

    // A call into the library, its failures ours: the stream's own error
    // (the system's words), else what the library says.
    template <typename Call> void guarded(Call call)
    {
        try {
            call();
        } catch (const PictureWriteError &) {
            throw;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &error) {
            if (m_stream.error())
                throw PictureWriteError(*m_stream.error());
            throw PictureWriteError(std::string("the OpenEXR library failed: ") + error.what());
        }
    }


    std::int64_t m_width;
    std::int64_t m_batchRows = 0;
    int m_deviceFd;  // for a scratch file: where the file goes at the end
    ScratchFile m_scratch;
    int m_fd;        // the target's, or the scratch file's
    DescriptorStream m_stream;
    std::array<Batch, 2> m_batches;
    int m_filling = 0;  // the batch the rows go into
    std::optional<Imf::OutputFile> m_file;  // after the stream and the batches: it uses them until its end

    // Between the rows' thread and the writing thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch *m_toWrite = nullptr;  // handed over, not yet written
    bool m_stop = false;
    std::exception_ptr m_error;  // of the writing, for the rows' thread to throw
    bool m_failed = false;       // the writing thread's own: nothing more is written after a failure
    std::thread m_thread;        // last: it starts once everything else is there
};

} // namespace

int exrCompressionThreads(std::int64_t width, int threads)
{
    if (threads <= 0)
        threads = rowThreadsFromEnvironment();
    // A block in flight: its rows in the batch being written and the one
    // filling, in the library raw, compressed (at most a little more) and in
    // a scratch copy.
    const std::uint64_t block = std::uint64_t(std::max<std::int64_t>(width, 1)) * 8 * kExrBlockRows * 5;
    const std::uint64_t blocks = kExrBufferRoom / block;
    return int(std::min<std::uint64_t>(std::uint64_t(threads), blocks / 2));
}

std::uint64_t exrFileBound(const PictureInfo &info)
{
    std::uint64_t text = 0;
    for (const TextEntry &entry : info.text)
        text += entry.key.size() + entry.value.size() + 16;
    const auto blocks = std::uint64_t((info.height + kExrBlockRows - 1) / kExrBlockRows);
    return 4096 + text + blocks * 16 + std::uint64_t(info.width) * std::uint64_t(info.height) * 8;
}

std::unique_ptr<RowWriter> makeExrWriter(const PictureInfo &info, const OutputTarget &target, int threads)
{
    return std::make_unique<ExrWriter>(info, target, threads);
}

} // namespace moravel
