#include "serve/tile_picture.h"

#include "formats/png_writer.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace moravel::serve {

namespace {

std::string realsText(std::initializer_list<double> values)
{
    std::string text;
    for (const double value : values) {
        if (!text.empty())
            text += ' ';
        text += exactRealText(value);
    }
    return text;
}

// The text pairs moravel-render records in a whole picture.
std::vector<TextEntry> descriptionText(const PictureParams &p, const std::optional<PaintFactors> &paint)
{
    std::vector<TextEntry> text{
        {"moravel.version", "1"},
        {"moravel.kind", kindName(p.kind)},
        {"moravel.view", realsText({p.re_min, p.re_max, p.im_min, p.im_max})},
        {"moravel.c", realsText({p.re_c, p.im_c})},
        {"moravel.iterations", std::to_string(p.iterations)},
        {"moravel.size", std::to_string(p.width) + "x" + std::to_string(p.height)},
    };
    if (paint)
        text.push_back({"moravel.paint", realsText({paint->red, paint->green, paint->blue})});
    return text;
}

// An anonymous file in memory: the PNG writer writes to a descriptor.
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("moravel-tile", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            throw PictureWriteError(std::strerror(errno));
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    OutputTarget target() const { return {m_fd, true, true, "moravel-tile"}; }

    std::string contents() const
    {
        const off_t size = lseek(m_fd, 0, SEEK_END);
        if (size < 0)
            throw PictureWriteError(std::strerror(errno));
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = pread(m_fd, bytes.data() + done, bytes.size() - done, off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw PictureWriteError(got < 0 ? std::strerror(errno) : "the tile file ended early");
            done += std::size_t(got);
        }
        return bytes;
    }

private:
    int m_fd;
};

// The rows into the writer, painted on the way; a Paint fault is known only
// once every row is counted, so the rows go on being counted without being written.
class TileSink : public RowSink {
public:
    TileSink(const PictureParams &picture, const std::optional<PaintFactors> &paint, RowWriter &writer)
        : m_width(picture.width), m_writer(writer)
    {
        if (paint) {
            m_painter.emplace(*paint, m_width);
            m_rgb.resize(std::size_t(m_width) * 3);
        }
    }

    void commitRow(std::int32_t, const std::uint8_t *levels, std::int32_t written) override
    {
        if (written < m_width)
            return;
        if (!m_painter) {
            m_writer.writeRow(levels);
            return;
        }
        m_painter->paintRow(levels, m_rgb.data());
        if (m_painter->fault() == FpFault::None)
            m_writer.writeRow(m_rgb.data());
    }

    bool rowFinished(std::int32_t, std::int32_t) override { return true; }

    FpFault paintFault() const { return m_painter ? m_painter->fault() : FpFault::None; }

private:
    std::int32_t m_width;
    RowWriter &m_writer;
    std::optional<RowPainter> m_painter;
    std::vector<std::uint8_t> m_rgb;
};

} // namespace

std::optional<std::int32_t> kindNamed(std::string_view name)
{
    if (name == "julia")
        return kJulia;
    if (name == "mandelbrot2")
        return kMandelbrot2;
    if (name == "mandelbrot3")
        return kMandelbrot3;
    return std::nullopt;
}

std::string kindName(std::int32_t kind)
{
    switch (kind) {
    case kJulia: return "julia";
    case kMandelbrot2: return "mandelbrot2";
    case kMandelbrot3: return "mandelbrot3";
    default: return std::to_string(kind);
    }
}

std::string exactRealText(double value)
{
    if (std::isnan(value)) {
        const std::uint64_t payload = std::bit_cast<std::uint64_t>(value) & ((std::uint64_t(1) << 51) - 1);
        char text[40];
        std::snprintf(text, sizeof text, "%snan(0x%llx)", std::signbit(value) ? "-" : "",
                      static_cast<unsigned long long>(payload));
        return text;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

TilePicture renderTilePicture(const PictureParams &picture, const std::optional<PaintFactors> &paint,
                              RowPool &pool, const std::atomic<bool> *stopRequest)
{
    MemoryFile file;
    const PictureInfo info{picture.width, picture.height, paint ? PixelLayout::Rgb : PixelLayout::Grey,
                           descriptionText(picture, paint)};
    std::unique_ptr<RowWriter> writer = makePngWriter(info, file.target(), 1);
    TileSink sink(picture, paint, *writer);
    const DrawOutcome drawn = drawPicture(pool, picture, allRows(picture), sink, stopRequest);
    TilePicture tile;
    switch (drawn.end) {
    case DrawOutcome::End::Fault:
        tile.end = TilePicture::End::Fault;
        tile.fault = drawn.fault;
        return tile;
    case DrawOutcome::End::Stopped:
        tile.end = TilePicture::End::Stopped;
        return tile;
    case DrawOutcome::End::Completed:
    case DrawOutcome::End::UnknownKind:  // the path names only the three kinds
        break;
    }
    if (sink.paintFault() != FpFault::None) {
        tile.end = TilePicture::End::Fault;
        tile.fault = sink.paintFault();
        return tile;
    }
    writer->finish();
    writer.reset();
    tile.png = file.contents();
    return tile;
}

} // namespace moravel::serve
