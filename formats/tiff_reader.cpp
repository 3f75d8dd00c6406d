#include "formats/tiff_reader.h"

#include "formats/zlib_block.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace moravel {

namespace {

// The tags of the full-size image that moravel-render's writer sets.
enum Tag : std::uint16_t {
    kSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kImageDescription = 270,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanarConfig = 284,
    kPredictor = 317,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kSampleFormat = 339,
};

// Tags that describe the file without changing what its pixels mean: the
// writer's resolution, and the names, dates and credits that tools add.
constexpr std::uint16_t kDescriptiveTags[] = {269, 271, 272, 282, 283, 285, 286, 287, 296, 297, 305, 306, 315, 316,
                                              33432};

constexpr std::uint16_t kCheckedTags[] = {kSubfileType,   kImageWidth,  kImageLength,   kBitsPerSample,
                                          kCompression,   kPhotometric, kImageDescription, kOrientation,
                                          kSamplesPerPixel, kPlanarConfig, kPredictor,   kTileWidth,
                                          kTileLength,    kTileOffsets, kTileByteCounts, kSampleFormat};

constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kHorizontalPredictor = 2;
constexpr std::int64_t kTileSide = 256;
// More entries than that cannot all be tags of ours.
constexpr std::uint64_t kMaxEntries = 64;
constexpr std::uint64_t kDescriptionLimit = 1 << 20;

[[noreturn]] void damaged(const std::string &what) { throw PictureReadError(what); }

[[noreturn]] void notOurs(const std::string &what)
{
    throw PictureReadError(what + " is not a picture moravel-render writes");
}

// "1 value", "3 values".
std::string valuesText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " value" : " values"); }

std::uint64_t littleEndian(const std::uint8_t *bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The size of one value of a TIFF field type; 0 for a type TIFF does not have.
int typeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;     // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                     // SHORT, SSHORT
    case 4: case 9: case 11: return 4;            // LONG, SLONG, FLOAT
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
    }
}

bool isUnsignedInteger(std::uint16_t type) { return type == 3 || type == 4 || type == 16; }

// One directory entry: its values inline, or where they lie in the file.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::array<std::uint8_t, 8> inlineBytes{};
    std::uint64_t offset = 0;  // of the values, when they do not fit inline
    bool inlined = false;
};

// The horizontal predictor undone in a tile: each sample was stored as its
// difference from the same sample of the pixel to its left. The running
// sums are kept in registers: a sum read back from memory waits for the
// store before it, byte after byte.
template <int Samples> void undoPredictor(std::vector<std::uint8_t> &tile)
{
    static_assert(Samples == 1 || Samples == 3);
    constexpr std::size_t rowBytes = std::size_t(kTileSide) * Samples;
    for (std::uint8_t *row = tile.data(); row < tile.data() + tile.size(); row += rowBytes) {
        unsigned first = row[0], second = 0, third = 0;
        if constexpr (Samples == 3) {
            second = row[1];
            third = row[2];
        }
        for (std::uint8_t *p = row + Samples; p < row + rowBytes; p += Samples) {
            first += p[0];
            p[0] = std::uint8_t(first);
            if constexpr (Samples == 3) {
                second += p[1];
                p[1] = std::uint8_t(second);
                third += p[2];
                p[2] = std::uint8_t(third);
            }
        }
    }
}

class TiffReader : public PictureReader {
public:
    explicit TiffReader(InputFile file);
    void readRow(std::uint8_t *pixels) override;

private:
    void readDirectory(std::uint64_t offset);
    const Entry *find(Tag tag) const;
    std::vector<std::uint64_t> integers(const Entry &entry, std::uint64_t first, std::uint64_t count) const;
    std::optional<std::uint64_t> single(Tag tag) const;
    void checkLayout();
    void readText();
    void readTileRow();
    void decodeTile(std::uint64_t index, std::uint64_t offset, std::uint64_t byteCount);

    InputFile m_file;
    std::vector<Entry> m_entries;
    int m_samples = 1;
    std::int64_t m_tilesAcross = 0;
    std::uint64_t m_tileBytes = 0;

    std::vector<std::uint8_t> m_compressed;
    std::vector<std::uint8_t> m_tile;
    std::vector<std::uint8_t> m_strip;  // the rows of the tile row read last
    std::int64_t m_stripTop = 0;
    std::int64_t m_stripRows = 0;
    std::int64_t m_nextRow = 0;
    ZlibBlockDecoder m_decoder;
};

TiffReader::TiffReader(InputFile file) : m_file(std::move(file))
{
    m_identity = m_file.identity();
    std::uint8_t head[16];
    if (m_file.readAt(0, head, sizeof head) < sizeof head)
        damaged("the file ends inside its TIFF header");
    if (head[0] == 'M')
        notOurs("a big-endian TIFF");
    if (head[2] == 42)
        notOurs("a classic TIFF (not BigTIFF)");
    if (littleEndian(head + 4, 2) != 8 || littleEndian(head + 6, 2) != 0)
        damaged("its BigTIFF header is damaged");
    readDirectory(littleEndian(head + 8, 8));
    checkLayout();
    readText();
    m_tile.resize(m_tileBytes);
}

void TiffReader::readDirectory(std::uint64_t offset)
{
    std::uint8_t countBytes[8];
    if (offset < 16 || m_file.readAt(offset, countBytes, 8) < 8)
        damaged("its first directory's offset, " + std::to_string(offset) + ", lies outside the file");
    const std::uint64_t count = littleEndian(countBytes, 8);
    if (count == 0 || count > kMaxEntries)
        damaged("its first directory has " + std::to_string(count) + " entries");
    std::vector<std::uint8_t> bytes(std::size_t(count) * 20);
    if (m_file.readAt(offset + 8, bytes.data(), bytes.size()) < bytes.size())
        damaged("the file ends inside its first directory");
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t *raw = bytes.data() + i * 20;
        Entry entry;
        entry.tag = std::uint16_t(littleEndian(raw, 2));
        entry.type = std::uint16_t(littleEndian(raw + 2, 2));
        entry.count = littleEndian(raw + 4, 8);
        std::copy(raw + 12, raw + 20, entry.inlineBytes.begin());
        const std::string tag = "tag " + std::to_string(entry.tag);
        if (!m_entries.empty() && entry.tag <= m_entries.back().tag)
            damaged(tag + " follows tag " + std::to_string(m_entries.back().tag) + " in its first directory");
        const int size = typeSize(entry.type);
        if (size == 0)
            damaged(tag + " has type " + std::to_string(entry.type) + ", which TIFF does not have");
        if (entry.count > m_file.size() / std::uint64_t(size) + 8)
            damaged(tag + " claims " + valuesText(entry.count) + ", more than the file holds");
        entry.inlined = entry.count * std::uint64_t(size) <= 8;
        if (!entry.inlined) {
            entry.offset = littleEndian(raw + 12, 8);
            if (entry.offset > m_file.size() || entry.count * std::uint64_t(size) > m_file.size() - entry.offset)
                damaged(tag + "'s values lie beyond the end of the file");
        }
        m_entries.push_back(entry);
    }
}

const Entry *TiffReader::find(Tag tag) const
{
    for (const Entry &entry : m_entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

// Values [first, first + count) of an entry of unsigned integers.
std::vector<std::uint64_t> TiffReader::integers(const Entry &entry, std::uint64_t first, std::uint64_t count) const
{
    const int size = typeSize(entry.type);
    std::vector<std::uint8_t> bytes(std::size_t(count) * std::size_t(size));
    if (entry.inlined)
        std::copy_n(entry.inlineBytes.begin() + std::ptrdiff_t(first) * size, bytes.size(), bytes.begin());
    else if (m_file.readAt(entry.offset + first * std::uint64_t(size), bytes.data(), bytes.size()) < bytes.size())
        damaged("the file ends inside tag " + std::to_string(entry.tag) + "'s values");
    std::vector<std::uint64_t> values(count);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = littleEndian(bytes.data() + i * std::size_t(size), size);
    return values;
}

// The one value of an integer tag; none when the tag is absent.
std::optional<std::uint64_t> TiffReader::single(Tag tag) const
{
    const Entry *entry = find(tag);
    if (!entry)
        return std::nullopt;
    if (!isUnsignedInteger(entry->type) || entry->count != 1)
        damaged("tag " + std::to_string(tag) + " is not one whole number");
    return integers(*entry, 0, 1)[0];
}

void TiffReader::checkLayout()
{
    for (const Entry &entry : m_entries) {
        const auto listed = [&entry](std::span<const std::uint16_t> tags) {
            return std::find(tags.begin(), tags.end(), entry.tag) != tags.end();
        };
        if (entry.tag == kStripOffsets || entry.tag == kStripByteCounts || entry.tag == kRowsPerStrip)
            notOurs("a TIFF in strips");
        if (!listed(kCheckedTags) && !listed(kDescriptiveTags))
            notOurs("a TIFF with tag " + std::to_string(entry.tag));
    }
    for (const Tag tag : {kImageWidth, kImageLength, kBitsPerSample, kCompression, kPhotometric, kTileWidth,
                          kTileLength, kTileOffsets, kTileByteCounts})
        if (!find(tag))
            damaged("its first directory lacks tag " + std::to_string(tag));

    if (single(kSubfileType).value_or(0) != 0)
        notOurs("a TIFF whose first image is not the full-size one");
    const std::uint64_t samples = single(kSamplesPerPixel).value_or(1);
    const std::uint64_t photometric = *single(kPhotometric);
    if (photometric == 3)
        notOurs("a palette TIFF");
    if (photometric == 0)
        notOurs("a TIFF whose white is 0");
    if (!((photometric == 1 && samples == 1) || (photometric == 2 && samples == 3)))
        notOurs("a TIFF of photometric interpretation " + std::to_string(photometric) + " with "
                + std::to_string(samples) + " samples a pixel");
    const std::string kind = samples == 1 ? "grey" : "RGB";
    const Entry &bits = *find(kBitsPerSample);
    if (!isUnsignedInteger(bits.type) || bits.count != samples)
        damaged("tag 258 (bits per sample) holds " + valuesText(bits.count) + " for " + std::to_string(samples)
                + " samples a pixel");
    for (const std::uint64_t value : integers(bits, 0, samples))
        if (value != 8)
            notOurs(std::to_string(value) + "-bit " + kind);
    if (const Entry *format = find(kSampleFormat)) {
        if (!isUnsignedInteger(format->type) || format->count != samples)
            damaged("tag 339 (sample format) holds " + valuesText(format->count) + " for "
                    + std::to_string(samples) + " samples a pixel");
        for (const std::uint64_t value : integers(*format, 0, samples))
            if (value != 1)
                notOurs("a TIFF of signed or floating-point samples");
    }
    const std::uint64_t compression = *single(kCompression);
    if (compression == 1)
        notOurs("an uncompressed TIFF");
    if (compression != kDeflate)
        notOurs("a TIFF of compression " + std::to_string(compression));
    const std::uint64_t predictor = single(kPredictor).value_or(1);
    if (predictor != kHorizontalPredictor)
        notOurs("a TIFF of predictor " + std::to_string(predictor));
    if (single(kPlanarConfig).value_or(1) != 1)
        notOurs("a TIFF of separate colour planes");
    if (const std::uint64_t orientation = single(kOrientation).value_or(1); orientation != 1)
        notOurs("a TIFF of orientation " + std::to_string(orientation) + " (not top-down)");

    const std::uint64_t width = *single(kImageWidth), height = *single(kImageLength);
    if (width == 0 || height == 0)
        damaged("its size is " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
    if (width > std::uint64_t(kMaxPictureSide) || height > std::uint64_t(kMaxPictureSide))
        damaged("a picture of " + std::to_string(width) + "x" + std::to_string(height)
                + " pixels is larger than moravel-render writes (1 to " + std::to_string(kMaxPictureSide)
                + " pixels a side)");
    const std::uint64_t tileWidth = *single(kTileWidth), tileLength = *single(kTileLength);
    if (tileWidth != std::uint64_t(kTileSide) || tileLength != std::uint64_t(kTileSide))
        notOurs("a TIFF of " + std::to_string(tileWidth) + "x" + std::to_string(tileLength) + "-pixel tiles");

    m_width = std::int64_t(width);
    m_height = std::int64_t(height);
    m_samples = int(samples);
    m_layout = samples == 1 ? PixelLayout::Grey : PixelLayout::Rgb;
    m_tilesAcross = (m_width + kTileSide - 1) / kTileSide;
    m_tileBytes = std::uint64_t(kTileSide * kTileSide * m_samples);
    const std::uint64_t tiles = std::uint64_t(m_tilesAcross) * std::uint64_t((m_height + kTileSide - 1) / kTileSide);
    for (const Tag tag : {kTileOffsets, kTileByteCounts}) {
        const Entry &entry = *find(tag);
        if (!isUnsignedInteger(entry.type) || entry.count != tiles)
            damaged("tag " + std::to_string(tag) + " holds " + valuesText(entry.count) + " for "
                    + std::to_string(tiles) + (tiles == 1 ? " tile" : " tiles"));
    }
}

void TiffReader::readText()
{
    const Entry *entry = find(kImageDescription);
    if (!entry)
        return;
    if (entry->type != 2)
        damaged("its ImageDescription is not text");
    if (entry->count > kDescriptionLimit)
        damaged("its ImageDescription is longer than " + std::to_string(kDescriptionLimit) + " bytes");
    std::string text(std::size_t(entry->count), '\0');
    if (entry->inlined)
        std::copy_n(entry->inlineBytes.begin(), text.size(), text.begin());
    else if (m_file.readAt(entry->offset, text.data(), text.size()) < text.size())
        damaged("the file ends inside its ImageDescription");
    if (text.empty() || text.back() != '\0')
        damaged("its ImageDescription does not end in a NUL");
    // A NUL inside the text is the value's, and makes it a malformed one.
    text.pop_back();
    m_text = textPairsOfLines(text);
}

void TiffReader::decodeTile(std::uint64_t index, std::uint64_t offset, std::uint64_t byteCount)
{
    const std::string tile = "tile " + std::to_string(index);
    if (byteCount == 0)
        damaged(tile + " is empty");
    // Deflate's stored blocks, its worst case, add a few bytes in thousands.
    if (byteCount > m_tileBytes + m_tileBytes / 8 + 1024)
        damaged(tile + " claims " + std::to_string(byteCount) + " bytes, more than its pixels compress to");
    const std::uint64_t held = offset >= m_file.size() ? 0 : std::min(byteCount, m_file.size() - offset);
    m_compressed.resize(std::size_t(byteCount));
    const std::size_t got = held == 0 ? 0 : m_file.readAt(offset, m_compressed.data(), std::size_t(byteCount));
    if (held < byteCount || got < byteCount)
        damaged(tile + " holds " + std::to_string(std::min<std::uint64_t>(held, got)) + " of "
                + std::to_string(byteCount) + " bytes");

    m_decoder.decode(m_compressed, m_tile, tile);
    if (m_samples == 1)
        undoPredictor<1>(m_tile);
    else
        undoPredictor<3>(m_tile);
}

// The tile row that holds m_nextRow, into m_strip.
void TiffReader::readTileRow()
{
    const std::int64_t tileRow = m_nextRow / kTileSide;
    const std::uint64_t first = std::uint64_t(tileRow * m_tilesAcross);
    const std::vector<std::uint64_t> offsets = integers(*find(kTileOffsets), first, std::uint64_t(m_tilesAcross));
    const std::vector<std::uint64_t> counts = integers(*find(kTileByteCounts), first, std::uint64_t(m_tilesAcross));
    m_stripTop = tileRow * kTileSide;
    m_stripRows = std::min(kTileSide, m_height - m_stripTop);
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_samples);
    m_strip.resize(std::size_t(m_stripRows) * rowBytes);
    for (std::int64_t across = 0; across < m_tilesAcross; ++across) {
        decodeTile(first + std::uint64_t(across), offsets[std::size_t(across)], counts[std::size_t(across)]);
        const std::int64_t left = across * kTileSide;
        const std::size_t bytes = std::size_t(std::min(kTileSide, m_width - left) * m_samples);
        for (std::int64_t y = 0; y < m_stripRows; ++y)
            std::memcpy(m_strip.data() + std::size_t(y) * rowBytes + std::size_t(left * m_samples),
                        m_tile.data() + std::size_t(y * kTileSide * m_samples), bytes);
    }
}

void TiffReader::readRow(std::uint8_t *pixels)
{
    if (m_nextRow >= m_height)
        throw PictureReadError("read past the last row");
    if (m_nextRow >= m_stripTop + m_stripRows)
        readTileRow();
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_samples);
    std::memcpy(pixels, m_strip.data() + std::size_t(m_nextRow - m_stripTop) * rowBytes, rowBytes);
    ++m_nextRow;
}

} // namespace

bool startsLikeTiff(std::span<const std::uint8_t> head)
{
    if (head.size() < 4)
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

std::unique_ptr<PictureReader> openTiffReader(InputFile file)
{
    return std::make_unique<TiffReader>(std::move(file));
}

} // namespace moravel
