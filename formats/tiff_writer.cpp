#include "formats/tiff_writer.h"

#include "formats/descriptor_io.h"

#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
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

gint64 readFromPipe(VipsSourceCustom *, void *buffer, gint64 length, gpointer pipe)
{
    return gint64(static_cast<BytePipe *>(pipe)->take(static_cast<std::uint8_t *>(buffer), std::size_t(length)));
}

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

class TiffWriter : public RowWriter {
public:
    TiffWriter(const PictureInfo &info, const OutputTarget &target, int threads)
        : m_rowBytes(std::size_t(info.width) * std::size_t(bytesPerPixel(info.layout))),
          m_description(descriptionOf(info.text)), m_path(target.path)
    {
        if (!target.seekable)
            throw PictureWriteError("a TIFF file needs a target that can seek (a file, not a FIFO or a terminal)");
        startLibvips();
        if (threads > 0)
            vips_concurrency_set(threads);
        const std::string header = std::string(info.layout == PixelLayout::Grey ? "P5\n" : "P6\n")
                                   + std::to_string(info.width) + " " + std::to_string(info.height) + "\n255\n";
        m_saver = std::thread([this] { save(); });
        put(reinterpret_cast<const std::uint8_t *>(header.data()), header.size());
    }

    ~TiffWriter() override
    {
        // An abandoned picture: the reader meets a short stream and gives up.
        m_pipe.endOfData();
        if (m_saver.joinable())
            m_saver.join();
    }

    void writeRow(const std::uint8_t *pixels) override { put(pixels, m_rowBytes); }

    void finish() override
    {
        m_pipe.endOfData();
        if (m_saver.joinable())
            m_saver.join();
        if (!m_succeeded)
            throw PictureWriteError(m_error);
    }

private:
    void put(const std::uint8_t *data, std::size_t size)
    {
        if (!m_pipe.put(data, size)) {
            m_saver.join();
            throw PictureWriteError(m_error);
        }
    }

    // On the saver thread: the whole libvips pipeline, from the stream to the file.
    void save()
    {
        VipsSourceCustom *source = vips_source_custom_new();
        g_signal_connect(source, "read", G_CALLBACK(readFromPipe), &m_pipe);
        VipsImage *image = nullptr;
        bool ok = vips_ppmload_source(VIPS_SOURCE(source), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) == 0;
        if (ok) {
            if (!m_description.empty())
                vips_image_set_string(image, VIPS_META_IMAGEDESCRIPTION, m_description.c_str());
            ok = vips_tiffsave(image, m_path.c_str(), "tile", TRUE, "tile_width", kTileSide, "tile_height",
                               kTileSide, "pyramid", TRUE, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                               "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, "bigtiff", TRUE, nullptr)
                 == 0;
        }
        if (image)
            g_object_unref(image);
        g_object_unref(source);
        if (!ok) {
            m_error = causeOf(vips_error_buffer());
            vips_error_clear();
        }
        m_succeeded = ok;
        m_pipe.readerGone();
    }

    std::size_t m_rowBytes;
    std::string m_description;
    std::string m_path;
    BytePipe m_pipe;
    std::thread m_saver;
    bool m_succeeded = false;
    std::string m_error;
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
