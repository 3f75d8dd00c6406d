#include "formats/png_writer.h"

#include "files/descriptor_io.h"
#include "formats/png_filter.h"
#include "system/processors.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>

namespace moravel {

namespace {

// Strips of a quarter of a megabyte: compressed on one thread in a few
// milliseconds, so the strips still in the works when the last row comes
// are done soon after it; about 1 % larger files than megabyte strips.
constexpr std::uint64_t kStripBytes = 1 << 18;
// The last strip's worth of rows goes in this many smaller strips: the
// strips compressed after the last row then take a fraction of the time
// one whole strip would take on one thread. Not the thread count: a picture
// joined from parts must come out byte for byte as one run writes it.
constexpr std::int64_t kTailStrips = 16;
constexpr int kCompressionLevel = 6;

void putU32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Where the file's bytes go: a descriptor, or memory.
using PutBytes = std::function<void(const std::uint8_t *data, std::size_t size)>;

// length, type, data, CRC of type and data.
void writeChunk(const PutBytes &put, const char type[4], const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> head;
    putU32(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    // crc32 takes at most 4 GiB at a time; chunks here are far smaller. (A
    // null buffer would start the sum afresh: an empty chunk adds nothing.)
    if (size > 0)
        crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<std::uint8_t> tail;
    putU32(tail, static_cast<std::uint32_t>(crc));
    put(head.data(), head.size());
    if (size > 0)
        put(data, size);
    put(tail.data(), tail.size());
}

template <int Type> int predict(int a, int b, int c)
{
    if constexpr (Type == 1)
        return a;
    else if constexpr (Type == 2)
        return b;
    else if constexpr (Type == 3)
        return (a + b) / 2;
    else if constexpr (Type == 4)
        return paethPredictor(a, b, c);
    else
        return 0;
}

// The row through filter Type into out; returns the sum of the magnitudes
// of the results as signed bytes.
template <int Type>
std::uint64_t applyFilter(const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes, int bpp,
                          std::uint8_t *out)
{
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const bool left = i >= std::size_t(bpp);
        const int a = left ? row[i - bpp] : 0;
        const int c = left ? above[i - bpp] : 0;
        const auto value = static_cast<std::uint8_t>(row[i] - predict<Type>(a, above[i], c));
        out[i] = value;
        cost += value < 128 ? value : 256 - value;
    }
    return cost;
}

// One filtered row: the filter type byte, then the row through the filter
// whose output has the smallest sum of magnitudes, the usual heuristic.
// `above` is the row before, or zeros for the first.
void filterRow(const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes, int bpp,
               std::vector<std::uint8_t> &candidate, std::uint8_t *out)
{
    using Filter = std::uint64_t (*)(const std::uint8_t *, const std::uint8_t *, std::size_t, int, std::uint8_t *);
    static constexpr Filter filters[5] = {applyFilter<0>, applyFilter<1>, applyFilter<2>, applyFilter<3>,
                                          applyFilter<4>};
    std::uint64_t bestCost = ~std::uint64_t(0);
    for (int type = 0; type < 5; ++type) {
        const std::uint64_t cost = filters[type](row, above, bytes, bpp, candidate.data());
        if (cost < bestCost) {
            bestCost = cost;
            out[0] = static_cast<std::uint8_t>(type);
            std::memcpy(out + 1, candidate.data(), bytes);
        }
    }
}

// A strip of rows and, once compressed, its piece of the zlib stream.
struct Strip {
    std::vector<std::uint8_t> above;  // the row before the strip (zeros for the first)
    std::vector<std::uint8_t> rows;   // raw rows, one after another
    bool last = false;
    bool done = false;
    bool failed = false;
    bool outOfMemory = false;  // failed for want of memory
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    std::uint64_t filteredBytes = 0;
};

void compressStrip(Strip &strip, std::size_t rowBytes, int bpp)
{
    const std::size_t count = strip.rows.size() / rowBytes;
    std::vector<std::uint8_t> filtered(count * (rowBytes + 1));
    std::vector<std::uint8_t> candidate(rowBytes);
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t *row = strip.rows.data() + r * rowBytes;
        const std::uint8_t *above = r == 0 ? strip.above.data() : row - rowBytes;
        filterRow(row, above, rowBytes, bpp, candidate, filtered.data() + r * (rowBytes + 1));
    }
    strip.rows = {};
    strip.above = {};
    strip.filteredBytes = filtered.size();
    strip.adler = adler32_z(1, filtered.data(), filtered.size());

    z_stream z{};
    // Raw deflate: the zlib header and trailer are written around the strips.
    if (const int started = deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        started != Z_OK) {
        strip.failed = true;
        strip.outOfMemory = started == Z_MEM_ERROR;
        return;
    }
    strip.deflated.resize(deflateBound(&z, filtered.size()) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = strip.deflated.data();
    z.avail_out = static_cast<uInt>(strip.deflated.size());
    const int result = deflate(&z, strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    strip.failed = strip.last ? result != Z_STREAM_END : (result != Z_OK || z.avail_in != 0);
    strip.deflated.resize(z.total_out);
    deflateEnd(&z);
}

class PngWriter : public RowWriter {
public:
    PngWriter(const PictureInfo &info, PutBytes put, int threads)
        : m_put(std::move(put)), m_bpp(bytesPerPixel(info.layout)),
          m_rowBytes(static_cast<std::size_t>(info.width) * std::size_t(m_bpp)), m_height(info.height),
          m_stripRows(pngStripRows(m_rowBytes)), m_above(m_rowBytes, 0)
    {
        writeHead(info);
        startStrip();
        const int count = std::max(1, threads > 0 ? threads : processors::available());
        m_inFlightLimit = std::size_t(2 * count);
        // One thread compresses on the caller's own: a tile server renders
        // many small pictures at once, one thread each, and a helper thread
        // a picture would only cost it the start and the switches.
        if (count == 1)
            return;
        m_workers.reserve(std::size_t(count));
        // The workers last: nothing may throw once one runs (it would be
        // left joinable by a constructor that never finished).
        for (int k = 0; k < count; ++k) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::exception &) {
                // Out of threads or of memory for their stacks: the strips
                // are the same bytes on fewer threads, or on the caller's
                // own when none could start.
                break;
            }
        }
    }

    ~PngWriter() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_workAvailable.notify_all();
        for (std::thread &worker : m_workers)
            worker.join();
    }

    void writeRow(const std::uint8_t *pixels) override
    {
        Strip &strip = *m_filling;
        strip.rows.insert(strip.rows.end(), pixels, pixels + m_rowBytes);
        ++m_rowsWritten;
        if (m_rowsWritten == m_height) {
            submit(true);
        } else if (m_rowsWritten == m_stripEnd) {
            std::copy_n(pixels, m_rowBytes, m_above.begin());
            submit(false);
            startStrip();
        }
    }

    void finish() override
    {
        while (!m_queue.empty())
            writeOldest();
        std::vector<std::uint8_t> trailer;
        putU32(trailer, static_cast<std::uint32_t>(m_adler));
        writeChunk(m_put, "IDAT", trailer.data(), trailer.size());
        writeChunk(m_put, "IEND", nullptr, 0);
    }

private:
    void writeHead(const PictureInfo &info)
    {
        static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        m_put(signature, sizeof signature);
        std::vector<std::uint8_t> header;
        putU32(header, static_cast<std::uint32_t>(info.width));
        putU32(header, static_cast<std::uint32_t>(info.height));
        // 8 bits, grey (0) or truecolour (2), deflate, adaptive filters, not interlaced.
        header.insert(header.end(), {8, std::uint8_t(info.layout == PixelLayout::Grey ? 0 : 2), 0, 0, 0});
        writeChunk(m_put, "IHDR", header.data(), header.size());
        for (const TextEntry &entry : info.text) {
            if (entry.key.empty() || entry.key.size() > 79 || entry.key.find('\0') != std::string::npos
                || entry.value.find('\0') != std::string::npos)
                throw PictureWriteError("a PNG text key has 1 to 79 characters, and no text holds a NUL");
            std::vector<std::uint8_t> text(entry.key.begin(), entry.key.end());
            text.push_back(0);
            text.insert(text.end(), entry.value.begin(), entry.value.end());
            writeChunk(m_put, "tEXt", text.data(), text.size());
        }
        // The zlib header: deflate with a 32 KiB window, default level, no dictionary.
        static const std::uint8_t zlibHeader[2] = {0x78, 0x9C};
        writeChunk(m_put, "IDAT", zlibHeader, sizeof zlibHeader);
    }

    void startStrip()
    {
        m_stripEnd = pngStripEnd(m_rowsWritten, m_height, m_stripRows);
        auto strip = std::make_shared<Strip>();
        strip->above = m_above;
        strip->rows.reserve(std::size_t(m_stripEnd - m_rowsWritten) * m_rowBytes);
        m_filling = strip;
    }

    void submit(bool last)
    {
        m_filling->last = last;
        if (m_workers.empty()) {
            compress(*m_filling);
            m_filling->done = true;
            m_queue.push_back(m_filling);
            writeOldest();
            return;
        }
        while (m_queue.size() >= m_inFlightLimit)
            writeOldest();
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(m_filling);
            m_pending.push_back(m_filling);
        }
        m_workAvailable.notify_one();
    }

    void compress(Strip &strip) const
    {
        try {
            compressStrip(strip, m_rowBytes, m_bpp);
        } catch (const std::bad_alloc &) {
            strip.failed = true;
            strip.outOfMemory = true;
        }
    }

    // Waits for the oldest strip and writes it out: strips leave in order.
    void writeOldest()
    {
        std::shared_ptr<Strip> strip;
        {
            std::unique_lock lock(m_mutex);
            strip = m_queue.front();
            m_stripDone.wait(lock, [&] { return strip->done; });
            m_queue.pop_front();
        }
        if (strip->outOfMemory)
            throw std::bad_alloc();
        if (strip->failed)
            throw PictureWriteError("the PNG compressor failed");
        m_adler = adler32_combine(m_adler, strip->adler, static_cast<z_off_t>(strip->filteredBytes));
        writeChunk(m_put, "IDAT", strip->deflated.data(), strip->deflated.size());
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workAvailable.wait(lock, [&] { return m_closing || !m_pending.empty(); });
            if (m_closing)
                return;
            std::shared_ptr<Strip> strip = m_pending.front();
            m_pending.pop_front();
            lock.unlock();
            compress(*strip);
            lock.lock();
            strip->done = true;
            m_stripDone.notify_all();
        }
    }

    PutBytes m_put;
    int m_bpp;
    std::size_t m_rowBytes;
    std::int64_t m_height;
    std::int64_t m_stripRows;
    std::int64_t m_stripEnd = 0;  // the row after the strip being filled
    std::vector<std::uint8_t> m_above;
    std::int64_t m_rowsWritten = 0;
    std::shared_ptr<Strip> m_filling;
    uLong m_adler = 1;

    std::size_t m_inFlightLimit = 2;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_stripDone;
    std::deque<std::shared_ptr<Strip>> m_queue;    // submitted, in order, until written
    std::deque<std::shared_ptr<Strip>> m_pending;  // submitted, not yet taken by a worker
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};

} // namespace

std::int64_t pngStripRows(std::uint64_t rowBytes)
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(kStripBytes / std::max<std::uint64_t>(rowBytes, 1)));
}

std::int64_t pngStripEnd(std::int64_t first, std::int64_t height, std::int64_t stripRows)
{
    const std::int64_t tailStart = std::max<std::int64_t>(0, height - stripRows);
    if (first < tailStart)
        return std::min(first + stripRows, tailStart);
    const std::int64_t tailRows = std::max<std::int64_t>(1, (stripRows + kTailStrips - 1) / kTailStrips);
    return std::min(first + tailRows, height);
}

std::unique_ptr<RowWriter> makePngWriter(const PictureInfo &info, const OutputTarget &target, int threads)
{
    return std::make_unique<PngWriter>(
        info, [fd = target.fd](const std::uint8_t *data, std::size_t size) { writeAll(fd, data, size); }, threads);
}

std::unique_ptr<RowWriter> makePngWriter(const PictureInfo &info, std::vector<std::uint8_t> &bytes, int threads)
{
    bytes.clear();
    return std::make_unique<PngWriter>(
        info, [&bytes](const std::uint8_t *data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); },
        threads);
}

} // namespace moravel
