/*
 * Reads a PNG from front to back and hands out its pixel rows one at a time. The constructor takes
 * the chunks up to the first IDAT; each readRow then inflates one filtered row, with nextPiece
 * refilling zlib's input across chunk borders, and undoes the filter against the row before. The
 * chunk methods share m_offset and move it on, so they must run in file order. The last readRow
 * also checks what follows the pixels, so the file is known to be whole only once that call has
 * returned.
 */
#include "formats/png_reader.h"

#include "formats/png_filter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace moravel {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// All the chunks before the pixel data: the text pairs moravel-render writes
// take a few hundred bytes.
constexpr std::uint64_t kHeaderLimit = 1 << 20;
// The pixel data is read in pieces of this size, however long its chunks.
constexpr std::size_t kPieceBytes = 1 << 16;
// PNG's own limit on a chunk's length and a side.
constexpr std::uint32_t kPngLimit = 0x7fffffff;

std::uint32_t bigEndian32(const std::uint8_t *bytes)
{
    // Each byte is widened before its shift: as an int, a byte of 128 or more moved up 24 places
    // would reach the sign bit.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

[[noreturn]] void damaged(const std::string &what) { throw PictureReadError(what); }

// For a picture of another kind; damaged is for bytes that break the format or the limits kept
// here.
[[noreturn]] void notOurs(const std::string &what)
{
    throw PictureReadError(what + " is not a picture moravel-render writes");
}

// The chunk's length and type, and where its data starts.
struct ChunkHead {
    std::uint32_t length = 0;
    std::string type;  // four ASCII letters
    std::uint64_t dataOffset = 0;
};

// What IHDR says of the pixels when they are not ours, or damaged.
void checkPixelFormat(int depth, int colourType)
{
    const auto depthIs = [depth](std::initializer_list<int> depths) {
        return std::find(depths.begin(), depths.end(), depth) != depths.end();
    };
    const std::string bits = std::to_string(depth) + "-bit ";
    // A depth that PNG allows but this reader does not take is refused by name, and one outside
    // PNG's table breaks out to the call at the end: colour type 2 is read at depth 8, refused as
    // 16-bit RGB at 16, and damaged at 4.
    switch (colourType) {
    case 0:
        if (depth == 8)
            return;
        if (depthIs({1, 2, 4, 16}))
            notOurs(bits + "grey");
        break;
    case 2:
        if (depth == 8)
            return;
        if (depth == 16)
            notOurs(bits + "RGB");
        break;
    case 3:
        if (depthIs({1, 2, 4, 8}))
            notOurs("a palette picture");
        break;
    case 4:
        if (depthIs({8, 16}))
            notOurs(bits + "grey with alpha");
        break;
    case 6:
        if (depthIs({8, 16}))
            notOurs(bits + "RGB with alpha");
        break;
    }
    damaged("colour type " + std::to_string(colourType) + " with bit depth " + std::to_string(depth)
            + " is not PNG's");
}

// PNG's rule for a tEXt keyword: 1 to 79 printable Latin-1 characters,
// without leading, trailing or consecutive spaces.
bool isKeyword(std::string_view key)
{
    if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' '
        || key.find("  ") != std::string_view::npos)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        // Where char is signed, bytes from 161 up would be negative and fail the comparison. The
        // gap from 127 to 160 holds control characters and the no-break space.
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 32 && byte <= 126) || byte >= 161;
    });
}

// Goes forward only: two row buffers are all the pixels it holds, so memory for them grows with
// the width and not with the height.
class PngReader : public PictureReader {
public:
    explicit PngReader(InputFile file);
    ~PngReader() override;
    void readRow(std::uint8_t *pixels) override;

private:
    ChunkHead readChunkHead();
    void checkCrc(const ChunkHead &chunk, uLong crc);
    std::vector<std::uint8_t> readChunk(const ChunkHead &chunk);
    void readImageHeader();
    void readText(const std::vector<std::uint8_t> &data);
    bool nextPiece();
    void inflateInto(std::uint8_t *out, std::size_t size);
    [[noreturn]] void zlibFailure(int result);
    void unfilter();
    void checkTheRest();

    InputFile m_file;
    // Starts past the signature, which is not compared here; startsLikePng does that on a file's
    // first bytes.
    std::uint64_t m_offset = kSignature.size();  // the next byte of the file to read
    int m_bpp = 1;
    std::size_t m_rowBytes = 0;

    // The IDAT chunk being read, and the next chunk once they have ended.
    ChunkHead m_chunk;
    // Bytes of m_chunk not yet handed to zlib. At 0, m_offset stands at the chunk's CRC, until the
    // pixel chunks have ended.
    std::uint32_t m_chunkLeft = 0;
    uLong m_chunkCrc = 0;
    bool m_pixelChunksEnded = false;

    std::vector<std::uint8_t> m_piece;
    z_stream m_z{};
    bool m_inflating = false;
    bool m_streamEnded = false;

    std::vector<std::uint8_t> m_row;    // the filter type, then the row
    std::vector<std::uint8_t> m_above;  // the same for the row above, unfiltered (zeros above the first)
    std::int64_t m_nextRow = 0;
};

PngReader::PngReader(InputFile file) : m_file(std::move(file)), m_piece(kPieceBytes)
{
    m_identity = m_file.identity();
    readImageHeader();
    for (;;) {
        // This bounds the text chunks together, and the length check further down bounds a single
        // one before readChunk takes memory for it. A last chunk may start just under the limit,
        // so about two megabytes can be read in all.
        if (m_offset > kHeaderLimit)
            damaged("more than " + std::to_string(kHeaderLimit) + " bytes of text before the pixel data");
        const ChunkHead chunk = readChunkHead();
        if (chunk.type == "IDAT") {
            // The chunk's data is left unread: these members put nextPiece at its first byte, with
            // the CRC already begun, since PNG's CRC covers the type as well as the data.
            m_chunk = chunk;
            m_chunkLeft = chunk.length;
            m_chunkCrc = crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4);
            break;
        }
        if (chunk.type == "IEND")
            damaged("it ends (chunk IEND) before any pixel data");
        if (chunk.type == "IHDR")
            damaged("it has a second IHDR chunk");
        if (chunk.type != "tEXt")
            notOurs("a PNG with a " + chunk.type + " chunk");
        if (chunk.length > kHeaderLimit)
            damaged("more than " + std::to_string(kHeaderLimit) + " bytes of text before the pixel data");
        readText(readChunk(chunk));
    }
    m_row.resize(m_rowBytes + 1);
    m_above.assign(m_rowBytes + 1, 0);
    // This comes last because the destructor does not run when a constructor throws: an exception
    // after it would leak zlib's memory.
    if (inflateInit(&m_z) != Z_OK)
        throw std::bad_alloc();
    m_inflating = true;
}

PngReader::~PngReader()
{
    if (m_inflating)
        inflateEnd(&m_z);
}

ChunkHead PngReader::readChunkHead()
{
    std::uint8_t head[8];
    const std::size_t got = m_file.readAt(m_offset, head, sizeof head);
    if (got == 0)
        damaged("the file ends after " + std::to_string(m_offset) + " bytes, before its IEND chunk");
    if (got < sizeof head)
        damaged("the file ends inside a chunk's header at byte " + std::to_string(m_offset));
    ChunkHead chunk;
    chunk.length = bigEndian32(head);
    const bool letters = std::all_of(head + 4, head + 8, [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!letters || chunk.length > kPngLimit)
        damaged("the chunk at byte " + std::to_string(m_offset) + " has a damaged header");
    chunk.type.assign(head + 4, head + 8);
    chunk.dataOffset = m_offset + 8;
    // The 4 is the CRC. A chunk at byte 8 with 13 bytes of data has them from 16 and needs a file
    // of at least 33 bytes. The sum is 64 bits wide, so a large length cannot wrap it, and a false
    // length is refused before a buffer is sized by it.
    if (chunk.dataOffset + chunk.length + 4 > m_file.size())
        damaged("the file ends inside chunk " + chunk.type + " at byte " + std::to_string(m_offset));
    // The caller must get past the data and the CRC before the next header can be read.
    m_offset = chunk.dataOffset;
    return chunk;
}

// The CRC after the chunk's data, at m_offset, against `crc` of its type and data.
void PngReader::checkCrc(const ChunkHead &chunk, uLong crc)
{
    std::uint8_t stored[4];
    if (m_file.readAt(m_offset, stored, sizeof stored) < sizeof stored)
        damaged("the file ends inside chunk " + chunk.type + " at byte " + std::to_string(chunk.dataOffset - 8));
    // uLong may be 64 bits wide while the stored CRC has 32, hence the cast. The chunk itself
    // starts 8 bytes before its data, which is the place the message gives.
    if (bigEndian32(stored) != std::uint32_t(crc))
        damaged("chunk " + chunk.type + "'s CRC is wrong (at byte " + std::to_string(chunk.dataOffset - 8) + ")");
    m_offset += 4;
}

// A whole chunk's data (a short one: IHDR, tEXt, IEND), its CRC checked.
std::vector<std::uint8_t> PngReader::readChunk(const ChunkHead &chunk)
{
    std::vector<std::uint8_t> data(chunk.length);
    if (m_file.readAt(chunk.dataOffset, data.data(), data.size()) < data.size())
        damaged("the file ends inside chunk " + chunk.type + " at byte " + std::to_string(chunk.dataOffset - 8));
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.type.data()), 4);
    // An empty vector's data() may be null, and crc32 answers a null buffer with its starting
    // value, which would lose the sum over the type.
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    m_offset = chunk.dataOffset + chunk.length;
    checkCrc(chunk, crc);
    return data;
}

void PngReader::readImageHeader()
{
    const ChunkHead chunk = readChunkHead();
    if (chunk.type != "IHDR")
        damaged("its first chunk is " + chunk.type + ", not IHDR");
    if (chunk.length != 13)
        damaged("chunk IHDR holds " + std::to_string(chunk.length) + " bytes, not 13");
    // The length was checked first, so indexes up to 12 exist, and the CRC is checked before any
    // field is used: a flipped bit is then reported as damage and not as another kind of picture.
    const std::vector<std::uint8_t> data = readChunk(chunk);
    const std::uint32_t width = bigEndian32(data.data());
    const std::uint32_t height = bigEndian32(data.data() + 4);
    const int depth = data[8], colourType = data[9];
    if (width == 0 || height == 0 || width > kPngLimit || height > kPngLimit)
        damaged("chunk IHDR gives a size of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
    if (data[10] != 0)
        damaged("compression method " + std::to_string(data[10]) + " is not PNG's");
    if (data[11] != 0)
        damaged("filter method " + std::to_string(data[11]) + " is not PNG's");
    if (data[12] > 1)
        damaged("interlace method " + std::to_string(data[12]) + " is not PNG's");
    checkPixelFormat(depth, colourType);
    if (data[12] == 1)
        notOurs("an interlaced PNG");
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        damaged("a picture of " + std::to_string(width) + "x" + std::to_string(height)
                + " pixels is larger than moravel-render writes (1 to " + std::to_string(kMaxPictureSide)
                + " pixels a side)");
    m_width = width;
    m_height = height;
    m_layout = colourType == 0 ? PixelLayout::Grey : PixelLayout::Rgb;
    m_bpp = bytesPerPixel(*m_layout);
    // At most 1,000,000 times 3 bytes, so a row and its filter byte fit zlib's uInt counts.
    m_rowBytes = std::size_t(width) * std::size_t(m_bpp);
}

void PngReader::readText(const std::vector<std::uint8_t> &data)
{
    // The first NUL ends the keyword: in Key, NUL, value it is at index 3 and the text starts at
    // 4. When it is the last byte, the text is empty, which is accepted.
    const auto nul = std::find(data.begin(), data.end(), 0);
    if (nul == data.end())
        damaged("a tEXt chunk has no NUL after its keyword");
    std::string key(data.begin(), nul);
    if (!isKeyword(key))
        damaged("a tEXt chunk's keyword is not one PNG allows");
    // The text is kept whole: a NUL inside it is the value's, and makes it a
    // malformed one rather than a shorter one.
    m_text.push_back({std::move(key), std::string(nul + 1, data.end())});
}

// The next piece of the pixel data into m_z's input; false when the IDAT
// chunks have ended. Each chunk's CRC is checked once it is read.
bool PngReader::nextPiece()
{
    // A loop and not a single test, because an IDAT chunk may be empty: each such chunk still has
    // its CRC checked and is then passed over.
    while (m_chunkLeft == 0) {
        if (m_pixelChunksEnded)
            return false;
        checkCrc(m_chunk, m_chunkCrc);
        const ChunkHead chunk = readChunkHead();
        m_chunk = chunk;
        m_chunkCrc = crc32(0, reinterpret_cast<const Bytef *>(chunk.type.data()), 4);
        if (chunk.type != "IDAT") {
            // m_chunk now describes the chunk after the pixel data, with m_offset at its data.
            // checkTheRest goes on from there, and further calls return false without reading.
            m_pixelChunksEnded = true;
            return false;
        }
        m_chunkLeft = chunk.length;
    }
    // A chunk of 100,000 bytes comes as pieces of 65,536 and 34,464.
    const std::size_t size = std::min<std::size_t>(m_chunkLeft, m_piece.size());
    if (m_file.readAt(m_offset, m_piece.data(), size) < size)
        damaged("the file ends inside chunk IDAT at byte " + std::to_string(m_chunk.dataOffset - 8));
    m_chunkCrc = crc32(m_chunkCrc, m_piece.data(), uInt(size));
    m_offset += size;
    m_chunkLeft -= std::uint32_t(size);
    // This replaces zlib's input instead of adding to it, so callers come here only when avail_in
    // is 0.
    m_z.next_in = m_piece.data();
    m_z.avail_in = uInt(size);
    return true;
}

void PngReader::zlibFailure(int result)
{
    if (result == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (result == Z_NEED_DICT)
        damaged("the compressed pixel data asks for a preset dictionary, which PNG does not have");
    const std::string reason = m_z.msg ? m_z.msg : "error " + std::to_string(result);
    // zlib gives a failed checksum the same code as other bad data, so only its text tells them
    // apart.
    if (reason == "incorrect data check")
        damaged("the compressed pixel data fails its checksum");
    damaged("the compressed pixel data is damaged (" + reason + ")");
}

// Exactly `size` bytes of the pixel data.
void PngReader::inflateInto(std::uint8_t *out, std::size_t size)
{
    m_z.next_out = out;
    m_z.avail_out = uInt(size);
    while (m_z.avail_out > 0) {
        // Tested before more input is fetched: after the stream's end nothing can fill the rest of
        // the row.
        if (m_streamEnded)
            damaged("the compressed pixel data holds only " + std::to_string(m_nextRow) + " of "
                    + std::to_string(m_height) + " rows");
        if (m_z.avail_in == 0 && !nextPiece())
            damaged("the pixel data is cut short after " + std::to_string(m_nextRow) + " of "
                    + std::to_string(m_height) + " rows (chunk " + m_chunk.type + " follows)");
        // Z_BUF_ERROR with no input left only means that inflate could not go on yet, and the next
        // turn fetches another piece. With input still there it counts as a failure.
        const int result = inflate(&m_z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            m_streamEnded = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && m_z.avail_in == 0))
            zlibFailure(result);
    }
}

void PngReader::unfilter()
{
    // The row is restored in place, from left to right, because the filters refer to restored
    // bytes: row[i - bpp] must be finished before row[i]. With filter 1 and one byte a pixel, 10,
    // 5, 250 becomes 10, 15, 9, the last being 265 modulo 256.
    std::uint8_t *row = m_row.data() + 1;
    const std::uint8_t *above = m_above.data() + 1;
    const std::size_t bpp = std::size_t(m_bpp);
    switch (m_row[0]) {
    case 0: break;
    case 1:
        for (std::size_t i = bpp; i < m_rowBytes; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < m_rowBytes; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        break;
    case 3:
        // The sum is taken as an int before it is halved: 200 to the left and 101 above give 301,
        // then 150. Kept to a byte, it would lose its top bit.
        for (std::size_t i = 0; i < m_rowBytes; ++i)
            row[i] = std::uint8_t(row[i] + ((i >= bpp ? row[i - bpp] : 0) + above[i]) / 2);
        break;
    case 4:
        // The first pixel has nothing to its left, so both left values are 0 and the predictor
        // comes out as the byte above: for 40 the distances are 40, 0 and 40.
        for (std::size_t i = 0; i < m_rowBytes; ++i)
            row[i] = std::uint8_t(row[i] + (i >= bpp ? paethPredictor(row[i - bpp], above[i], above[i - bpp])
                                                     : paethPredictor(0, above[i], 0)));
        break;
    default:
        damaged("row " + std::to_string(m_nextRow) + " has filter type " + std::to_string(m_row[0])
                + ", which PNG does not have");
    }
}

// After the last row: the end of the zlib stream (its checksum), no bytes
// after it, the last IDAT's CRC, IEND, and nothing after IEND.
void PngReader::checkTheRest()
{
    std::uint8_t spare[256];
    // inflate can stop as soon as the last row is full, with the stream's end and checksum still
    // unread. The spare buffer gives it room to go on, and a single byte landing there means too
    // many pixels.
    while (!m_streamEnded) {
        m_z.next_out = spare;
        m_z.avail_out = sizeof spare;
        if (m_z.avail_in == 0 && !nextPiece())
            damaged("the compressed pixel data is cut short before its end and checksum");
        const int result = inflate(&m_z, Z_NO_FLUSH);
        if (m_z.avail_out != sizeof spare)
            damaged("the compressed pixel data holds more than " + std::to_string(m_height) + " rows");
        if (result == Z_STREAM_END)
            m_streamEnded = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && m_z.avail_in == 0))
            zlibFailure(result);
    }
    // Bytes after the stream's end, in this chunk or in more IDAT chunks.
    std::uint64_t extra = m_z.avail_in;
    // The leftover is counted and then cleared, since nextPiece overwrites avail_in.
    m_z.avail_in = 0;
    // This has to run even when nothing is left over: nextPiece is what checks the last IDAT's CRC
    // and loads the following chunk's header into m_chunk.
    while (nextPiece()) {
        extra += m_z.avail_in;
        m_z.avail_in = 0;
    }
    if (extra > 0)
        damaged(std::to_string(extra) + " bytes follow the end of the compressed pixel data");
    if (m_chunk.type != "IEND")
        notOurs("a PNG with a " + m_chunk.type + " chunk after its pixel data");
    if (m_chunk.length != 0)
        damaged("chunk IEND is not empty");
    // Called for the CRC check and for moving m_offset past the chunk; the data it returns is
    // empty.
    readChunk(m_chunk);
    if (m_offset != m_file.size())
        damaged(std::to_string(m_file.size() - std::min(m_offset, m_file.size()))
                + " bytes follow its IEND chunk");
}

void PngReader::readRow(std::uint8_t *pixels)
{
    if (m_nextRow >= m_height)
        throw PictureReadError("read past the last row");
    inflateInto(m_row.data(), m_row.size());
    unfilter();
    // The caller's buffer must hold m_rowBytes bytes; the filter type is left out.
    std::memcpy(pixels, m_row.data() + 1, m_rowBytes);
    // The restored row becomes the one above without a copy. m_row now holds an older row, which
    // the next inflateInto overwrites in full.
    m_row.swap(m_above);
    ++m_nextRow;
    // The last row has already been copied out when this throws, so a caller must not take it as
    // good before the call returns.
    if (m_nextRow == m_height)
        checkTheRest();
}

} // namespace

bool startsLikePng(std::span<const std::uint8_t> head)
{
    // The size is tested first, because equal would otherwise read past the end of a shorter head.
    return head.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), head.begin());
}

std::unique_ptr<PictureReader> openPngReader(InputFile file)
{
    return std::make_unique<PngReader>(std::move(file));
}

} // namespace moravel
