#include "formats/tiff_writer.h"

#include "formats/descriptor_io.h"

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace moravel {

namespace {

constexpr std::size_t kBufferBytes = 4 << 20;
constexpr int kTileSide = 256;

void ignoreLibraryMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// libvips words its errors itself ("wbuffer_write: write failed\nNo space
// left on device"); what the user needs is the system's cause inside them.
std::string causeOf(const std::string &libraryText)
{
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS, EACCES, EPERM, ENOENT, ENOMEM})
        if (libraryText.find(std::strerror(error)) != std::string::npos)
            return systemMessage(error);
    std::string firstLine = libraryText.substr(0, libraryText.find('\n'));
    return "the TIFF file could not be written" + (firstLine.empty() ? "" : " (" + firstLine + ")");
}

// Bytes from writeRow to the libvips reader, at most kBufferBytes at a time.
class BytePipe {
public:
    // Blocks while the buffer is full; false when the reader has gone.
    bool put(const std::uint8_t *data, std::size_t size)
    {
        while (size > 0) {
            std::unique_lock lock(m_mutex);
            m_roomOrClosed.wait(lock, [&] { return m_readerGone || m_bytes.size() < kBufferBytes; });
            if (m_readerGone)
                return false;
            const std::size_t n = std::min(size, kBufferBytes - m_bytes.size());
            m_bytes.insert(m_bytes.end(), data, data + n);
            data += n;
            size -= n;
            m_dataOrEnd.notify_all();
        }
        return true;
    }

    void endOfData()
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_dataOrEnd.notify_all();
    }

    // Up to size bytes; 0 at the end of the data.
    std::size_t take(std::uint8_t *out, std::size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_dataOrEnd.wait(lock, [&] { return m_ended || !m_bytes.empty(); });
        const std::size_t n = std::min(size, m_bytes.size());
        std::copy_n(m_bytes.begin(), n, out);
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(n));
        m_roomOrClosed.notify_all();
        return n;
    }

    void readerGone()
    {
        const std::lock_guard lock(m_mutex);
        m_readerGone = true;
        m_roomOrClosed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_roomOrClosed;
    std::condition_variable m_dataOrEnd;
    std::deque<std::uint8_t> m_bytes;
    bool m_ended = false;
    bool m_readerGone = false;
};

std::string descriptionOf(const std::vector<TextEntry> &text)
{
    std::string description;
    for (const TextEntry &entry : text) {
        if (entry.key.empty() || entry.key.find_first_of("=\n") != std::string::npos
            || entry.value.find('\n') != std::string::npos)
            throw PictureWriteError("a TIFF text key must be non-empty without '=' or newlines, "
                                    "and a value without newlines");
        description += entry.key + "=" + entry.value + "\n";
    }
    return description;
}

// What the libvips thread works with. It outlives the writer when the
// picture is abandoned (see ~TiffWriter).
struct SaveState {
    ~SaveState()
    {
        if (fd >= 0)
            ::close(fd);
    }
    BytePipe pixels;
    int fd = -1;        // the file libvips writes
    std::string path;   // its name
    bool scratch = false;  // a temporary file in TMPDIR, to be copied into the real target
    // fd is this state's own: closed with it.
    std::string description;
    std::atomic<int> writeError{0};  // the first failed write's errno
    std::mutex mutex;
    bool done = false;  // under mutex
    bool succeeded = false;
    std::string error;
    std::condition_variable ended;
    std::promise<void> targetBuilt;
};

gint64 readPixels(VipsSourceCustom *, void *buffer, gint64 length, gpointer state)
{
    return gint64(static_cast<SaveState *>(state)->pixels.take(static_cast<std::uint8_t *>(buffer),
                                                                 std::size_t(length)));
}

// libvips 8.14 crashes when a write fails inside tiffsave (it seeks in a
// target it has already let go while closing the pyramid's levels). So its
// writes never fail: the first error is kept, the rest is thrown away, and
// the writer reports the error itself.
gint64 writeBytes(VipsTargetCustom *, const void *data, gint64 length, gpointer state)
{
    auto &s = *static_cast<SaveState *>(state);
    if (s.writeError.load() == 0) {
        try {
            writeAll(s.fd, data, std::size_t(length));
        } catch (const PictureWriteError &) {
            s.writeError.store(errno != 0 ? errno : EIO);
        }
    }
    return length;
}

gint64 readBytes(VipsTargetCustom *, void *buffer, gint64 length, gpointer state)
{
    ssize_t got;
    do
        got = ::read(static_cast<SaveState *>(state)->fd, buffer, std::size_t(length));
    while (got < 0 && errno == EINTR);
    return got;
}

gint64 seekBytes(VipsTargetCustom *, gint64 offset, int whence, gpointer state)
{
    return ::lseek(static_cast<SaveState *>(state)->fd, off_t(offset), whence);
}

int endBytes(VipsTargetCustom *, gpointer) { return 0; }

// On the saver thread: the whole libvips pipeline, from the stream to the file.
void save(SaveState &s)
{
    VipsSourceCustom *source = vips_source_custom_new();
    g_signal_connect(source, "read", G_CALLBACK(readPixels), &s);
    // A target of our own, for the writes above; its file name (the file we
    // write) tells libvips to keep the pyramid's levels in temporary files
    // rather than in memory.
    auto *target = VIPS_TARGET_CUSTOM(g_object_new(VIPS_TYPE_TARGET_CUSTOM, "filename", s.path.c_str(), nullptr));
    bool ok = vips_object_build(VIPS_OBJECT(target)) == 0;
    if (s.scratch)
        ::unlink(s.path.c_str()); // open now, and gone from the folder whatever happens
    // libvips has opened the file by its name: from now on the owner may remove it.
    s.targetBuilt.set_value();
    g_signal_connect(target, "write", G_CALLBACK(writeBytes), &s);
    g_signal_connect(target, "read", G_CALLBACK(readBytes), &s);
    g_signal_connect(target, "seek", G_CALLBACK(seekBytes), &s);
    g_signal_connect(target, "end", G_CALLBACK(endBytes), &s);
    VipsImage *image = nullptr;
    ok = ok && vips_ppmload_source(VIPS_SOURCE(source), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) == 0;
    if (ok) {
        if (!s.description.empty())
            vips_image_set_string(image, VIPS_META_IMAGEDESCRIPTION, s.description.c_str());
        ok = vips_tiffsave_target(image, VIPS_TARGET(target), "tile", TRUE, "tile_width", kTileSide, "tile_height",
                                  kTileSide, "pyramid", TRUE, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                  "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, "bigtiff", TRUE, nullptr)
             == 0;
    }
    if (image)
        g_object_unref(image);
    g_object_unref(target);
    g_object_unref(source);

    const std::lock_guard lock(s.mutex);
    if (const int error = s.writeError.load()) {
        s.error = systemMessage(error);
    } else if (!ok) {
        s.error = causeOf(vips_error_buffer());
    }
    vips_error_clear();
    s.succeeded = ok && s.writeError.load() == 0;
    s.done = true;
    s.pixels.readerGone();
    s.ended.notify_all();
}

class TiffWriter : public RowWriter {
public:
    TiffWriter(const PictureInfo &info, const OutputTarget &target, int threads)
        : m_rowBytes(std::size_t(info.width) * std::size_t(bytesPerPixel(info.layout))),
          m_state(std::make_shared<SaveState>())
    {
        startLibvips();
        if (threads > 0)
            vips_concurrency_set(threads);
        if (target.regular) {
            // A descriptor of its own: an abandoned save may go on writing
            // after the owner has closed and removed the file.
            m_state->fd = ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0);
            if (m_state->fd < 0)
                throw PictureWriteError(systemMessage(errno));
            m_state->path = target.path;
        } else {
            // TIFF writing seeks and reads back: a device or a FIFO gets the
            // file once it is complete, from a scratch file.
            openScratchFile();
            m_deviceFd = target.fd;
        }
        m_state->description = descriptionOf(info.text);
        std::future<void> built = m_state->targetBuilt.get_future();
        m_saver = std::thread([state = m_state] { save(*state); });
        // Opening by name creates the file; it must not come after an owner
        // that gave up at once has removed it.
        built.wait();
        const std::string header = std::string(info.layout == PixelLayout::Grey ? "P5\n" : "P6\n")
                                   + std::to_string(info.width) + " " + std::to_string(info.height) + "\n255\n";
        put(reinterpret_cast<const std::uint8_t *>(header.data()), header.size());
    }

    ~TiffWriter() override
    {
        if (!m_saver.joinable())
            return;
        // An abandoned picture. Ending the stream early would fail the save,
        // and a failing tiffsave is what crashes libvips 8.14; so the saver
        // is left waiting for rows that never come, with its state, until the
        // program ends (which it does: a picture is abandoned on the way out).
        m_saver.detach();
    }

    void writeRow(const std::uint8_t *pixels) override { put(pixels, m_rowBytes); }

    void finish() override
    {
        m_state->pixels.endOfData();
        m_saver.join();
        if (!m_state->succeeded)
            throw PictureWriteError(m_state->error);
        if (m_state->scratch)
            copyScratchToDevice();
    }

private:
    void openScratchFile()
    {
        const char *base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/moravel-tiff-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            throw PictureWriteError(systemMessage(errno));
        m_state->fd = fd;
        m_state->path = name;
        m_state->scratch = true;
    }

    void copyScratchToDevice()
    {
        std::vector<std::uint8_t> buffer(1 << 20);
        std::uint64_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(m_state->fd, buffer.data(), buffer.size(), off_t(offset));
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

    void put(const std::uint8_t *data, std::size_t size)
    {
        if (const int error = m_state->writeError.load())
            throw PictureWriteError(systemMessage(error));
        if (!m_state->pixels.put(data, size)) {
            m_saver.join();
            throw PictureWriteError(m_state->error);
        }
    }

    std::size_t m_rowBytes;
    std::shared_ptr<SaveState> m_state;
    std::thread m_saver;
    int m_deviceFd = -1;  // for a scratch file: where it goes at the end
};

} // namespace

void startLibvips()
{
    static const bool started = [] {
        if (VIPS_INIT("moravel"))
            return false;
        // Our messages say what went wrong; the library's own lines would only repeat it.
        for (const char *domain : {"VIPS", "GLib-GObject", "GLib"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO
                                                     | G_LOG_LEVEL_DEBUG),
                              ignoreLibraryMessage, nullptr);
        vips_cache_set_max(0);
        return true;
    }();
    if (!started)
        throw PictureWriteError("libvips could not start");
}

std::unique_ptr<RowWriter> makeTiffWriter(const PictureInfo &info, const OutputTarget &target, int threads)
{
    return std::make_unique<TiffWriter>(info, target, threads);
}

} // namespace moravel
