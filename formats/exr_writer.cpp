#include "formats/exr_writer.h"

#include "formats/descriptor_io.h"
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
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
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

// The library compresses the blocks of one call to write on its threads and
// returns once all of them are out: the rows are handed to it in batches
// of as many blocks as it keeps in flight.
class ExrWriter : public RowWriter {
public:
    ExrWriter(const PictureInfo &info, const OutputTarget &target, int threads)
        : m_width(info.width), m_nextRow(std::int32_t(info.firstRow)), m_deviceFd(target.regular ? -1 : target.fd),
          m_scratch(!target.regular), m_fd(target.regular ? target.fd : m_scratch.fd()),
          m_stream(m_fd, target.path)
    {
        const Imf::Header header = headerOf(info);
        const int compressing = exrCompressionThreads(info.width, threads);
        // The library keeps two blocks in flight a thread, one without threads.
        m_batchRows = kExrBlockRows * std::max(1, 2 * compressing);
        m_counts.resize(std::size_t(m_batchRows * m_width));
        m_moduli.resize(m_counts.size());
        ensureLibraryThreads(compressing);
        guarded([&] { m_file.emplace(m_stream, header, compressing); });
    }

    // An abandoned picture: the library ends its blocks in flight as it closes.
    ~ExrWriter() override = default;

    void writeRow(const std::uint8_t *pixels) override
    {
        const auto at = std::size_t(m_inBatch * m_width);
        CountRow::unpack(pixels, m_width, m_counts.data() + at, m_moduli.data() + at);
        if (++m_inBatch == m_batchRows)
            writeBatch();
    }

    void finish() override
    {
        writeBatch();
        // The table of the blocks' offsets goes out as the file closes.
        guarded([&] { m_file.reset(); });
        if (m_stream.error())
            throw PictureWriteError(*m_stream.error());
        if (m_deviceFd >= 0)
            copyScratchToDevice();
    }

private:
    void writeBatch()
    {
        if (m_inBatch == 0)
            return;
        const Imath::Box2i rows({0, m_nextRow}, {std::int32_t(m_width - 1), std::int32_t(m_nextRow + m_inBatch - 1)});
        const std::size_t rowStride = std::size_t(m_width) * 4;
        guarded([&] {
            Imf::FrameBuffer frame;
            frame.insert(std::string(kExrCountChannel), Imf::Slice::Make(Imf::UINT, m_counts.data(), rows, 4, rowStride));
            frame.insert(std::string(kExrModulusChannel),
                         Imf::Slice::Make(Imf::FLOAT, m_moduli.data(), rows, 4, rowStride));
            m_file->setFrameBuffer(frame);
            m_file->writePixels(int(m_inBatch));
        });
        m_nextRow += std::int32_t(m_inBatch);
        m_inBatch = 0;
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

    void copyScratchToDevice()
    {
        std::vector<std::uint8_t> buffer(1 << 20);
        std::uint64_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(m_fd, buffer.data(), buffer.size(), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw PictureWriteError(systemMessage(errno));
            if (got == 0)
                return;
            writeAll(m_deviceFd, buffer.data(), std::size_t(got));
            offset += std::uint64_t(got);
        }
    }

    std::int64_t m_width;
    std::int64_t m_batchRows = 0;
    std::int64_t m_inBatch = 0;  // rows of the batch given so far
    std::int32_t m_nextRow;      // the batch's first row, in the data window
    int m_deviceFd;  // for a scratch file: where the file goes at the end
    ScratchFile m_scratch;
    int m_fd;        // the target's, or the scratch file's
    DescriptorStream m_stream;
    std::vector<std::uint32_t> m_counts;  // the batch's rows, one after another
    std::vector<float> m_moduli;
    std::optional<Imf::OutputFile> m_file;  // after the stream and the batch: it uses them until its end
};

} // namespace

int exrCompressionThreads(std::int64_t width, int threads)
{
    if (threads <= 0)
        threads = rowThreadsFromEnvironment();
    // A block in flight: its rows in the batch, in the library raw,
    // compressed (at most a little more) and in a scratch copy.
    const std::uint64_t block = std::uint64_t(std::max<std::int64_t>(width, 1)) * 8 * kExrBlockRows * 4;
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
