/*
 * Turns rows of grey or three-channel pixels, handed over from the top, into a bitmap on an open
 * descriptor. The constructor puts out the header, and each writeRow() converts one row in a
 * single reused buffer and writes it at once, so finish() has nothing left to do. A count of the
 * rows so far gives each row's place in a seekable target; callers must therefore pass the rows in
 * order, one per call.
 */
#include "formats/bmp_writer.h"

#include "files/descriptor_io.h"
#include "formats/bmp_codec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace moravel {

namespace {

class BmpWriter : public RowWriter {
public:
    BmpWriter(const PictureInfo &info, const OutputTarget &target)
        : m_info(info), m_fd(target.fd), m_seekable(target.seekable), m_rowBytes(bmp24RowBytes(info.width)),
          m_row(m_rowBytes, 0)
    {
        const std::vector<std::uint8_t> header = bmp24Header(info.width, info.height, !m_seekable);
        m_headerBytes = header.size();
        if (m_seekable) {
            reserve(m_headerBytes + m_rowBytes * std::uint64_t(info.height));
            writeAllAt(m_fd, header.data(), header.size(), 0);
        } else {
            writeAll(m_fd, header.data(), header.size());
        }
    }

    void writeRow(const std::uint8_t *pixels) override
    {
        // The loops below fill three bytes per pixel; the padding after them keeps the zeros the
        // constructor gave it.
        std::uint8_t *out = m_row.data();
        if (m_info.layout == PixelLayout::Grey) {
            for (std::int64_t x = 0; x < m_info.width; ++x, out += 3)
                out[0] = out[1] = out[2] = pixels[x];
        } else {
            for (std::int64_t x = 0; x < m_info.width; ++x, out += 3, pixels += 3) {
                out[0] = pixels[2];
                out[1] = pixels[1];
                out[2] = pixels[0];
            }
        }
        if (m_seekable) {
            // With a height of 3, the first row is stored as row 2, after the header and two full
            // rows, and the last as row 0, right after the header.
            const std::uint64_t stored = std::uint64_t(m_info.height - 1 - m_nextRow);
            writeAllAt(m_fd, m_row.data(), m_row.size(), m_headerBytes + stored * m_rowBytes);
        } else {
            writeAll(m_fd, m_row.data(), m_row.size());
        }
        ++m_nextRow;
    }

    void finish() override {}

private:
    // The whole file's space up front: a disc too small fails here. Where the
    // file system cannot reserve, the writes find out instead.
    void reserve(std::uint64_t bytes)
    {
        int result;
        do
            result = ::fallocate(m_fd, 0, 0, static_cast<off_t>(bytes));
        while (result != 0 && errno == EINTR);
        // Other errors, such as EOPNOTSUPP, are let pass.
        if (result != 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
            throw PictureWriteError(systemMessage(errno));
    }

    PictureInfo m_info;
    int m_fd;
    bool m_seekable;
    // Must stay declared before m_row, which is sized from it during construction.
    std::uint64_t m_rowBytes;
    std::uint64_t m_headerBytes = 0;
    std::vector<std::uint8_t> m_row;
    std::int64_t m_nextRow = 0;
};

} // namespace

std::unique_ptr<RowWriter> makeBmpWriter(const PictureInfo &info, const OutputTarget &target)
{
    return std::make_unique<BmpWriter>(info, target);
}

} // namespace moravel
