/*
 * Writes 24-bit BMP files and reads uncompressed 1-, 4-, 8- and 24-bit ones as well as RLE8.
 * Writing sends the headers and then the padded rows, bottom row first, to a sink. Reading turns
 * the headers and palette into a checked Layout, makes sure the pixel data is complete, and only
 * then allocates and fills the picture, top row first. Input that breaks a rule ends in a
 * BmpError.
 */
#include "formats/bmp_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace moravel {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

std::string sizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool withinCap(std::int64_t width, std::int64_t height)
{
    // The sides are tested before the product, which is taken in 64 bits. A side of 0 passes, so
    // an empty bitmap can be written and read.
    return width >= 0 && height >= 0 && width <= kMaxBmpSide && height <= kMaxBmpSide
        && width * height <= kMaxBmpPixels;
}

void checkWritableSize(int width, int height)
{
    if (!withinCap(width, height))
        throw BmpError("A bitmap of " + sizeText(width, height) + " pixels is outside the limits");
}

// Little-endian header fields.
class HeaderWriter {
public:
    void u16(std::uint32_t value)
    {
        // Only the low 16 bits of the value are stored, low byte first.
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xffff);
        u16(value >> 16);
    }
    std::vector<std::uint8_t> bytes;
};

} // namespace

// --- Headers ----------------------------------------------------------------

bool isWritableBmpSize(int width, int height) { return withinCap(width, height); }

std::uint32_t paddedRowBytes(int width, int bitCount)
{
    // Rounds the row up to whole 32-bit words. Five 24-bit pixels are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes: 15 of pixels and 1 of padding. The bits are counted in 64 bits so that
    // the product cannot wrap.
    return static_cast<std::uint32_t>((std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32 * 4);
}

std::vector<std::uint8_t> bmpHeaders(int width, int height, int bitCount, std::uint32_t compression,
                                  std::uint32_t paletteEntries, std::uint32_t coloursUsed,
                                  std::uint32_t imageSize)
{
    // A palette entry takes 4 bytes, so 256 entries put the pixels at 54 + 1024 = 1078.
    const std::uint32_t pixelOffset = kHeadersSize + 4 * paletteEntries;
    HeaderWriter out;
    out.bytes = {'B', 'M'};
    out.u32(pixelOffset + imageSize);
    out.u16(0);
    out.u16(0);
    out.u32(pixelOffset);
    out.u32(kInfoHeaderSize);
    out.u32(static_cast<std::uint32_t>(width));
    // A negative height keeps its two's complement bits: -2 is stored as 0xfffffffe, and
    // readLayout casts it back to a signed value.
    out.u32(static_cast<std::uint32_t>(height));
    out.u16(1);
    out.u16(static_cast<std::uint32_t>(bitCount));
    out.u32(compression);
    out.u32(imageSize);
    out.u32(0); // horizontal resolution
    out.u32(0); // vertical resolution
    out.u32(coloursUsed);
    out.u32(0); // important colours: all
    // A member is not moved out by a plain return; without the move the bytes would be copied.
    return std::move(out.bytes);
}

// --- Writing 24-bit files -------------------------------------------------

std::uint32_t bmp24FileSize(int width, int height)
{
    checkWritableSize(width, height);
    // At most 54 + 98,304 * 32,767 bytes, below 2^32.
    return kHeadersSize + paddedRowBytes(width, 24) * static_cast<std::uint32_t>(height);
}

void writeBmp24(int width, int height, const BmpRowSource &rowAt, const BmpByteSink &sink)
{
    // The size is checked here, before the sink receives anything, so a refused size leaves no
    // partial output.
    const std::uint32_t fileSize = bmp24FileSize(width, height);
    const std::vector<std::uint8_t> header =
        bmpHeaders(width, height, 24, kBiRgb, 0, 0, fileSize - kHeadersSize);
    sink(header.data(), header.size());

    // One buffer serves every row. The loop overwrites only the first 3 * width bytes, so the
    // padding stays zero throughout.
    std::vector<std::uint8_t> row(paddedRowBytes(width, 24), 0);
    // The height in the header is positive, which means that the first row in the file is the
    // bottom one of the picture.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t *pixels = rowAt(y);
        std::uint8_t *out = row.data();
        for (int x = 0; x < width; ++x) {
            // Stored as blue, green, red, with the top byte dropped: 0xff112233 becomes 33 22 11.
            const std::uint32_t pixel = pixels[x];
            *out++ = static_cast<std::uint8_t>(pixel);
            *out++ = static_cast<std::uint8_t>(pixel >> 8);
            *out++ = static_cast<std::uint8_t>(pixel >> 16);
        }
        sink(row.data(), row.size());
    }
}

// The rounding of paddedRowBytes with a 64-bit result: a width of 2^31 - 1 needs 6,442,450,944
// bytes a row, more than 32 bits can hold.
std::uint64_t bmp24RowBytes(std::int64_t width) { return (std::uint64_t(width) * 24 + 31) / 32 * 4; }

std::optional<std::uint64_t> bmp24LargeFileSize(std::int64_t width, std::int64_t height)
{
    // The header holds both sides as signed 32-bit numbers. Unlike bmp24FileSize, this refuses a
    // side of 0 and does not apply the cap of withinCap.
    if (width < 1 || height < 1 || width > std::numeric_limits<std::int32_t>::max()
        || height > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const std::uint64_t rowBytes = bmp24RowBytes(width);
    // Both below 2^33, so the product cannot wrap; the file must fit 32 bits.
    if (rowBytes > kMaxBmpFileBytes || rowBytes * std::uint64_t(height) > kMaxBmpFileBytes - kHeadersSize)
        return std::nullopt;
    return kHeadersSize + rowBytes * std::uint64_t(height);
}

std::vector<std::uint8_t> bmp24Header(std::int64_t width, std::int64_t height, bool topDown)
{
    const auto fileSize = bmp24LargeFileSize(width, height);
    if (!fileSize)
        throw BmpError("A bitmap of " + sizeText(width, height) + " pixels is outside the format's limits");
    // The height field is signed: negative for rows stored from the top.
    const auto storedHeight = static_cast<int>(topDown ? -height : height);
    // The size that was checked includes the headers, while the header field wants the pixel bytes
    // alone.
    return bmpHeaders(static_cast<int>(width), storedHeight, 24, kBiRgb, 0, 0,
                   static_cast<std::uint32_t>(*fileSize - kHeadersSize));
}

// Runs writeBmp24 with a sink that appends to a vector reserved at its final size. The stride is
// the distance between row starts in pixels, not bytes, and pixels points to the top row; a
// negative stride therefore suits a picture held bottom row first.
std::vector<std::uint8_t> encodeBmp24(int width, int height, const std::uint32_t *pixels,
                                      std::ptrdiff_t stridePixels)
{
    std::vector<std::uint8_t> file;
    file.reserve(bmp24FileSize(width, height));
    writeBmp24(
        width, height, [&](int y) { return pixels + y * stridePixels; },
        [&](const std::uint8_t *data, std::size_t size) { file.insert(file.end(), data, data + size); });
    return file;
}

// --- Reading --------------------------------------------------------------

namespace {

// Bounds-checked little-endian reads from the file.
class ByteReader {
public:
    ByteReader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t size() const { return m_size; }
    // Comparing with the remainder avoids offset + count, which could wrap; the first test keeps
    // the subtraction from going below zero.
    bool has(std::size_t offset, std::size_t count) const { return offset <= m_size && count <= m_size - offset; }

    std::uint8_t u8(std::size_t offset, const char *what) const
    {
        require(offset, 1, what);
        return m_data[offset];
    }
    std::uint16_t u16(std::size_t offset, const char *what) const
    {
        require(offset, 2, what);
        return static_cast<std::uint16_t>(m_data[offset] | m_data[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset, const char *what) const
    {
        require(offset, 4, what);
        // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more moved
        // up by 24 as an int would reach the sign bit.
        return std::uint32_t(m_data[offset]) | std::uint32_t(m_data[offset + 1]) << 8
            | std::uint32_t(m_data[offset + 2]) << 16 | std::uint32_t(m_data[offset + 3]) << 24;
    }
    // The text in what names the missing part in the error. Callers pass an empty one where an
    // earlier require already covers the bytes.
    void require(std::size_t offset, std::size_t count, const char *what) const
    {
        if (!has(offset, count))
            throw BmpError(std::string("Truncated bitmap file: ") + what + " is cut off");
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

// What the headers say once readLayout has checked them; the decoders rely on those checks and do
// not repeat them.
struct Layout {
    int width = 0;
    int height = 0;       // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t pixelOffset = 0;
    // Entries are opaque 0xffRRGGBB values; empty for 24-bit files.
    std::vector<std::uint32_t> palette;
};

Layout readLayout(const ByteReader &in)
{
    in.require(0, kFileHeaderSize, "the file header");
    if (in.u8(0, "") != 'B' || in.u8(1, "") != 'M')
        throw BmpError("Not a bitmap file: it does not start with \"BM\"");
    Layout layout;
    layout.pixelOffset = in.u32(10, "the file header");

    // The header's own size is read before its 40 bytes are required, so a short file with another
    // kind of header is reported as unsupported and not as truncated.
    const std::uint32_t infoSize = in.u32(14, "the information header");
    if (infoSize != kInfoHeaderSize)
        throw BmpError("Unsupported bitmap information header of " + std::to_string(infoSize)
                       + " bytes: only the 40-byte BITMAPINFOHEADER is read");
    in.require(kFileHeaderSize, kInfoHeaderSize, "the information header");

    const auto width = static_cast<std::int32_t>(in.u32(18, ""));
    const auto height = static_cast<std::int32_t>(in.u32(22, ""));
    // Widened before the sign is turned, since the negation of -2^31 does not fit 32 bits.
    const std::int64_t rows = height < 0 ? -std::int64_t(height) : std::int64_t(height);
    if (!withinCap(width, rows))
        throw BmpError("A bitmap of " + sizeText(width, height) + " pixels is outside the limits");
    layout.width = width;
    layout.height = static_cast<int>(rows);
    layout.topDown = height < 0;

    if (const std::uint16_t planes = in.u16(26, ""); planes != 1)
        throw BmpError("A bitmap with " + std::to_string(planes) + " planes is not supported");
    layout.bitCount = in.u16(28, "");
    if (layout.bitCount != 1 && layout.bitCount != 4 && layout.bitCount != 8 && layout.bitCount != 24)
        throw BmpError("Unsupported bitmap depth of " + std::to_string(layout.bitCount) + " bits per pixel");
    layout.compression = in.u32(30, "");
    if (layout.compression == kBiRle8) {
        if (layout.bitCount != 8)
            throw BmpError("RLE8 compression needs 8 bits per pixel, not " + std::to_string(layout.bitCount));
        // decodeRle8 places file row 0 at the bottom and has no path for the other order.
        if (layout.topDown)
            throw BmpError("A top-down bitmap cannot be RLE8-compressed");
    } else if (layout.compression != kBiRgb) {
        throw BmpError("Unsupported bitmap compression " + std::to_string(layout.compression));
    }

    std::uint32_t paletteSize = 0;
    // For 24-bit files the colour count is not read; a palette they may carry is passed over by
    // way of pixelOffset.
    if (layout.bitCount <= 8) {
        const std::uint32_t maxEntries = 1u << layout.bitCount;
        const std::uint32_t coloursUsed = in.u32(46, "");
        if (coloursUsed > maxEntries)
            throw BmpError("A palette of " + std::to_string(coloursUsed) + " colours is too large for "
                           + std::to_string(layout.bitCount) + " bits per pixel");
        // A count of 0 stands for the full palette: 16 entries at 4 bits. An indexed picture thus
        // has at least one colour, which decodeRle8 needs.
        paletteSize = coloursUsed == 0 ? maxEntries : coloursUsed;
    }
    in.require(kHeadersSize, 4 * std::size_t(paletteSize), "the palette");
    for (std::uint32_t i = 0; i < paletteSize; ++i) {
        const std::size_t at = kHeadersSize + 4 * std::size_t(i);
        // An entry is stored as blue, green, red and a fourth byte, which is ignored; alpha is set
        // to opaque.
        layout.palette.push_back(0xff000000u | std::uint32_t(in.u8(at + 2, "")) << 16
                                 | std::uint32_t(in.u8(at + 1, "")) << 8 | in.u8(at, ""));
    }

    // A gap after the palette is allowed, an overlap is not: with two colours the pixels start at
    // 54 + 8 = 62 or later.
    if (layout.pixelOffset < kHeadersSize + 4 * paletteSize)
        throw BmpError("Bitmap pixel data offset " + std::to_string(layout.pixelOffset)
                       + " lies inside the headers or the palette");
    // An offset equal to the file size passes here, as an empty uncompressed picture has no pixel
    // bytes.
    if (layout.pixelOffset > in.size())
        throw BmpError("Bitmap pixel data offset " + std::to_string(layout.pixelOffset)
                       + " lies past the end of the file");
    return layout;
}

// The palette may be shorter than the bit depth allows, so an index can have no colour: with 10
// entries at 8 bits, 0 to 9 are accepted and 10 throws.
std::uint32_t colourAt(const Layout &layout, std::uint32_t index)
{
    if (index >= layout.palette.size())
        throw BmpError("Bitmap palette index " + std::to_string(index) + " beyond the palette of "
                       + std::to_string(layout.palette.size()) + " colours");
    return layout.palette[index];
}

// The caller has checked that every row lies within the file.
void decodeUncompressed(const std::uint8_t *data, const Layout &layout,
                        std::vector<std::uint32_t> &pixels)
{
    const std::uint32_t rowBytes = paddedRowBytes(layout.width, layout.bitCount);
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t *row = data + layout.pixelOffset + std::size_t(fileRow) * rowBytes;
        // In a bottom-up file of 5 rows, file row 0 becomes picture row 4.
        const int y = layout.topDown ? fileRow : layout.height - 1 - fileRow;
        std::uint32_t *out = pixels.data() + std::size_t(y) * std::size_t(layout.width);
        for (int x = 0; x < layout.width; ++x) {
            if (layout.bitCount == 24) {
                const std::uint8_t *bgr = row + 3 * x;
                out[x] = 0xff000000u | std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
            } else {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 8 - 4 - 4 = 0, the low half; x = 2 gives shift 4, the high half. The
                // depths that get here divide 8, so an index never straddles two bytes.
                const int bit = x * layout.bitCount;
                const int shift = 8 - layout.bitCount - bit % 8;
                const std::uint32_t index = (row[bit / 8] >> shift) & ((1u << layout.bitCount) - 1);
                out[x] = colourAt(layout, index);
            }
        }
    }
}

// BI_RLE8: pairs (count, index) repeat an index; (0, 0) ends a line, (0, 1)
// the bitmap, (0, 2, dx, dy) moves right and up; (0, n >= 3) is followed by
// n literal indices padded to an even count. Rows are counted from the bottom.
// Calls put(x, fileRow, index) for every pixel the stream sets, in order,
// and throws BmpError where the stream is broken.
template <typename Put>
void walkRle8(const ByteReader &in, const Layout &layout, Put put)
{
    const int width = layout.width;
    const int height = layout.height;
    // Runs before any put of a span, so put receives only positions inside the bitmap. After a
    // full row x equals width, and a further run is refused until the stream changes rows.
    auto checkSpan = [&](int x, int fileRow, int count) {
        if (fileRow >= height)
            throw BmpError("RLE8 data runs past the last row of the bitmap");
        if (count > width - x)
            throw BmpError("RLE8 run past the end of row " + std::to_string(fileRow) + " of the bitmap");
    };

    // A stream must close with its end-of-bitmap pair; one that merely runs out of bytes throws
    // with this text.
    const char *const stream = "the RLE8 data (no end of bitmap)";
    std::size_t at = layout.pixelOffset;
    int x = 0;
    int fileRow = 0;
    // The position never moves back, so no pixel is put twice, and each turn consumes at least two
    // bytes, so the loop ends with the file at the latest.
    for (;;) {
        const int count = in.u8(at, stream);
        const int value = in.u8(at + 1, stream);
        at += 2;
        if (count > 0) {
            checkSpan(x, fileRow, count);
            for (int i = 0; i < count; ++i)
                put(x + i, fileRow, static_cast<std::uint32_t>(value));
            x += count;
        } else if (value == 0) {
            // Ending the last line leaves fileRow equal to height, which is allowed so that the
            // end-of-bitmap pair can follow; one more end of line is not.
            if (fileRow >= height)
                throw BmpError("RLE8 end of line past the last row of the bitmap");
            x = 0;
            ++fileRow;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            const int dx = in.u8(at, stream);
            const int dy = in.u8(at + 1, stream);
            at += 2;
            // Landing exactly on width or height is accepted; only a run that then tries to set
            // pixels there fails. The pixels jumped over are never put.
            if (dx > width - x || dy > height - fileRow)
                throw BmpError("RLE8 delta moves past the edge of the bitmap");
            x += dx;
            fileRow += dy;
        } else {
            checkSpan(x, fileRow, value);
            // The padding byte has to be present too: 3 literals occupy 4 bytes.
            in.require(at, std::size_t(value) + value % 2, stream);
            for (int i = 0; i < value; ++i)
                put(x + i, fileRow, in.u8(at + std::size_t(i), stream));
            x += value;
            at += std::size_t(value) + value % 2;
        }
    }
}

// Whether a stream holds together is known only at its end, and a few bytes
// of it can stand for the largest picture: so the whole stream is checked
// (its indices too) before the picture is allocated, and a broken one costs
// no more memory than its file.
void checkRle8(const ByteReader &in, const Layout &layout)
{
    // The colour is thrown away; the call is made for its check of the index.
    walkRle8(in, layout, [&](int, int, std::uint32_t index) { static_cast<void>(colourAt(layout, index)); });
}

void decodeRle8(const ByteReader &in, const Layout &layout, std::vector<std::uint32_t> &pixels)
{
    // Pixels that the stream skips, by a delta, a short line or an early end, keep palette colour
    // 0.
    std::fill(pixels.begin(), pixels.end(), layout.palette.at(0));
    const std::size_t width = std::size_t(layout.width);
    const std::size_t height = std::size_t(layout.height);
    walkRle8(in, layout, [&](int x, int fileRow, std::uint32_t index) {
        // walkRle8 has checked fileRow against height, so the unsigned subtraction cannot wrap.
        pixels[(height - 1 - std::size_t(fileRow)) * width + std::size_t(x)] = colourAt(layout, index);
    });
}

} // namespace

// The steps must keep their order: readLayout supplies the sizes, the completeness check uses
// them, and the allocation comes last. bitCount, compression and paletteSize describe the file;
// the pixels are 32-bit whatever the depth was. Bytes after the pixel data are ignored.
DecodedBmp decodeBmp(const std::uint8_t *data, std::size_t size)
{
    const ByteReader in(data, size);
    const Layout layout = readLayout(in);

    DecodedBmp result;
    result.width = layout.width;
    result.height = layout.height;
    result.bitCount = layout.bitCount;
    result.compression = layout.compression;
    result.paletteSize = static_cast<int>(layout.palette.size());
    // The pixel data must all be there, and whole, before the picture is allocated.
    if (layout.compression == kBiRgb)
        in.require(layout.pixelOffset,
                   std::size_t(paddedRowBytes(layout.width, layout.bitCount)) * std::size_t(layout.height),
                   "the pixel data");
    else
        checkRle8(in, layout);
    result.pixels.assign(std::size_t(layout.width) * std::size_t(layout.height), 0xff000000u);
    if (layout.compression == kBiRle8)
        decodeRle8(in, layout, result.pixels);
    else
        decodeUncompressed(data, layout, result.pixels);
    return result;
}

} // namespace moravel
