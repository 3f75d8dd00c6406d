#include "formats/tiff_reader.h"

#include "formats/picture_formats.h"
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
    // The strip tags are named only so that checkLayout can refuse them with a message of their
    // own; they belong in neither list of accepted tags.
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

// A tag listed here is let through by checkLayout's first loop, so its value must be judged
// elsewhere: ImageDescription in readText, the others further down in checkLayout. Adding a tag
// without such a check would let a file through whose pixels mean something else.
constexpr std::uint16_t kCheckedTags[] = {kSubfileType,   kImageWidth,  kImageLength,   kBitsPerSample,
                                          kCompression,   kPhotometric, kImageDescription, kOrientation,
                                          kSamplesPerPixel, kPlanarConfig, kPredictor,   kTileWidth,
                                          kTileLength,    kTileOffsets, kTileByteCounts, kSampleFormat};

constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kHorizontalPredictor = 2;
// Signed 64-bit like the picture's width and height, so that std::min and the tile arithmetic work
// on one type without casts.
constexpr std::int64_t kTileSide = 256;
// More entries than that cannot all be tags of ours.
constexpr std::uint64_t kMaxEntries = 64;
// 1,048,576 bytes, the closing NUL included. It bounds the string that readText allocates on the
// word of the file.
constexpr std::uint64_t kDescriptionLimit = 1 << 20;

// For a file that contradicts itself or breaks off; notOurs is for a TIFF that may be sound but
// has another layout. Both throw the same type, so only the message tells them apart.
[[noreturn]] void damaged(const std::string &what) { throw PictureReadError(what); }

// The argument must be a noun phrase, as it begins the sentence: "a palette TIFF" becomes "a
// palette TIFF is not a picture moravel-render writes".
[[noreturn]] void notOurs(const std::string &what)
{
    throw PictureReadError(what + " is not a picture moravel-render writes");
}

// "1 value", "3 values".
std::string valuesText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " value" : " values"); }

// Goes from the last byte, the most significant, down to the first: the bytes 0, 1 give 1, then 1
// * 256 + 0 = 256. It does not depend on the machine's byte order; size may be at most 8.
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

// SHORT, LONG and LONG8. integers() reads bytes as unsigned whatever their type, so its callers
// ask this first.
bool isUnsignedInteger(std::uint16_t type) { return type == 3 || type == 4 || type == 16; }

// One directory entry: its values inline, or where they lie in the file.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    // Counts values, not bytes: three SHORTs have a count of 3 and take 6 bytes.
    std::uint64_t count = 0;
    // The entry's last 8 bytes as stored. They are values only when inlined is true; otherwise
    // they are the bytes of the offset.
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
    // The tile's size must be a multiple of this, which m_tileBytes guarantees: 256 rows of 256 or
    // 768 bytes.
    constexpr std::size_t rowBytes = std::size_t(kTileSide) * Samples;
    for (std::uint8_t *row = tile.data(); row < tile.data() + tile.size(); row += rowBytes) {
        // The sums start afresh in each row, since a row's first pixel is stored as it is.
        unsigned first = row[0], second = 0, third = 0;
        if constexpr (Samples == 3) {
            second = row[1];
            third = row[2];
        }
        for (std::uint8_t *p = row + Samples; p < row + rowBytes; p += Samples) {
            // Only the low 8 bits count, so a negative difference works by wrapping: stored bytes
            // 10, 5, 251 give 10, 15 and 266, which is kept as 10. The sum itself stays below 256
            // * 256 and cannot overflow.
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

// A directory: the entries of one image of the file, and where the next begins.
struct Directory {
    std::string name;  // for messages: "its first directory", "reduced level 1's directory"
    std::uint64_t offset = 0;
    std::uint64_t next = 0;  // the next directory's offset; 0 after the last
    std::vector<Entry> entries;

    const Entry *find(Tag tag) const
    {
        for (const Entry &entry : entries)
            if (entry.tag == tag)
                return &entry;
        return nullptr;
    }
};

// One image of the file: the full-size picture (level 0) or a reduced level.
struct Level {
    std::string prefix;    // before the messages about its tags: "" or "reduced level 1: "
    std::string ofLevel;   // after a tile's number: "" or " of reduced level 1"
    std::int64_t width = 0, height = 0;
    std::int64_t tilesAcross = 0;
    std::vector<std::uint64_t> offsets, counts;  // of its tiles
};

// A run of bytes of the file and what it is, for the check that every byte
// belongs to exactly one of them.
struct Region {
    std::uint64_t start = 0, end = 0;
    std::string name;
};

class TiffReader : public PictureReader {
public:
    explicit TiffReader(InputFile file);
    void readRow(std::uint8_t *pixels) override;

private:
    Directory readDirectory(std::uint64_t offset, const std::string &name) const;
    std::vector<std::uint64_t> integers(const Entry &entry, std::uint64_t first, std::uint64_t count) const;
    std::optional<std::uint64_t> single(const Directory &directory, const Level &level, Tag tag) const;
    void checkImage(const Directory &directory, Level &level, std::uint64_t width, std::uint64_t height);
    void checkLayout();
    void readLevels();
    void readText();
    void checkTiles(const Level &level);
    void checkEveryByte() const;
    void readTileRow();
    void decodeTile(const std::string &tile, std::uint64_t offset, std::uint64_t byteCount);
    void checkReducedLevels();

    InputFile m_file;
    std::vector<Directory> m_directories;  // the full-size image's, then each reduced level's
    std::vector<Level> m_levels;
    int m_samples = 1;
    std::uint64_t m_tileBytes = 0;
    std::string m_description;  // the full-size image's ImageDescription as stored, its NUL included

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
    m_directories.push_back(readDirectory(littleEndian(head + 8, 8), "its first directory"));
    checkLayout();
    readText();
    readLevels();
    for (const Level &level : m_levels)
        checkTiles(level);
    checkEveryByte();
    m_tile.resize(m_tileBytes);
}

Directory TiffReader::readDirectory(std::uint64_t offset, const std::string &name) const
{
    Directory directory;
    directory.name = name;
    directory.offset = offset;
    std::uint8_t countBytes[8];
    if (offset < 16 || m_file.readAt(offset, countBytes, 8) < 8)
        damaged(name + "'s offset, " + std::to_string(offset) + ", lies outside the file");
    const std::uint64_t count = littleEndian(countBytes, 8);
    if (count == 0 || count > kMaxEntries)
        damaged(name + " has " + std::to_string(count) + " entries");
    std::vector<std::uint8_t> bytes(std::size_t(count) * 20 + 8);
    if (m_file.readAt(offset + 8, bytes.data(), bytes.size()) < bytes.size())
        damaged("the file ends inside " + name);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t *raw = bytes.data() + i * 20;
        Entry entry;
        entry.tag = std::uint16_t(littleEndian(raw, 2));
        entry.type = std::uint16_t(littleEndian(raw + 2, 2));
        entry.count = littleEndian(raw + 4, 8);
        std::copy(raw + 12, raw + 20, entry.inlineBytes.begin());
        const std::string tag = "tag " + std::to_string(entry.tag);
        if (!directory.entries.empty() && entry.tag <= directory.entries.back().tag)
            damaged(tag + " follows tag " + std::to_string(directory.entries.back().tag) + " in " + name);
        const int size = typeSize(entry.type);
        if (size == 0)
            damaged(tag + " has type " + std::to_string(entry.type) + ", which TIFF does not have");
        if (entry.count > m_file.size() / std::uint64_t(size) + 8)
            damaged(tag + " claims " + valuesText(entry.count) + ", more than the file holds");
        entry.inlined = entry.count * std::uint64_t(size) <= 8;
        // What the values leave of the entry's eight bytes is zeros, as the writer leaves it.
        if (entry.inlined && std::any_of(entry.inlineBytes.begin() + std::ptrdiff_t(entry.count) * size,
                                         entry.inlineBytes.end(), [](std::uint8_t b) { return b != 0; }))
            damaged(tag + "'s entry holds more than its " + valuesText(entry.count) + " in " + name);
        if (!entry.inlined) {
            entry.offset = littleEndian(raw + 12, 8);
            if (entry.offset > m_file.size() || entry.count * std::uint64_t(size) > m_file.size() - entry.offset)
                damaged(tag + "'s values lie beyond the end of the file");
        }
        directory.entries.push_back(entry);
    }
    directory.next = littleEndian(bytes.data() + count * 20, 8);
    return directory;
}

// Values [first, first + count) of an entry of unsigned integers.
std::vector<std::uint64_t> TiffReader::integers(const Entry &entry, std::uint64_t first, std::uint64_t count) const
{
    // Checks neither the type nor the range: callers make sure that the entry holds unsigned
    // integers and that first + count does not exceed its count. Reading only the slice asked for
    // lets readTileRow take a few values out of a long table.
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
std::optional<std::uint64_t> TiffReader::single(const Directory &directory, const Level &level, Tag tag) const
{
    const Entry *entry = directory.find(tag);
    if (!entry)
        return std::nullopt;
    if (!isUnsignedInteger(entry->type) || entry->count != 1)
        damaged(level.prefix + "tag " + std::to_string(tag) + " is not one whole number");
    return integers(*entry, 0, 1)[0];
}

// The tags of one image: ours, describing the layout our writer writes, at
// the size given (or any size, for the full-size image: 0).
void TiffReader::checkImage(const Directory &directory, Level &level, std::uint64_t expectedWidth,
                            std::uint64_t expectedHeight)
{
    const std::string &p = level.prefix;
    const bool reduced = !m_levels.empty();
    for (const Entry &entry : directory.entries) {
        const auto listed = [&entry](std::span<const std::uint16_t> tags) {
            return std::find(tags.begin(), tags.end(), entry.tag) != tags.end();
        };
        if (entry.tag == kStripOffsets || entry.tag == kStripByteCounts || entry.tag == kRowsPerStrip)
            notOurs(p + "a TIFF in strips");
        if (!listed(kCheckedTags) && !listed(kDescriptiveTags))
            notOurs(p + "a TIFF with tag " + std::to_string(entry.tag));
    }
    for (const Tag tag : {kImageWidth, kImageLength, kBitsPerSample, kCompression, kPhotometric, kTileWidth,
                          kTileLength, kTileOffsets, kTileByteCounts})
        if (!directory.find(tag))
            damaged(directory.name + " lacks tag " + std::to_string(tag));

    const std::uint64_t subfile = single(directory, level, kSubfileType).value_or(0);
    if (!reduced && subfile != 0)
        notOurs("a TIFF whose first image is not the full-size one");
    if (reduced && subfile != 1)
        damaged(p + "its image is not marked as a reduced one (tag 254 is " + std::to_string(subfile) + ")");
    const std::uint64_t samples = single(directory, level, kSamplesPerPixel).value_or(1);
    const std::uint64_t photometric = *single(directory, level, kPhotometric);
    if (photometric == 3)
        notOurs(p + "a palette TIFF");
    if (photometric == 0)
        notOurs(p + "a TIFF whose white is 0");
    if (!((photometric == 1 && samples == 1) || (photometric == 2 && samples == 3)))
        notOurs(p + "a TIFF of photometric interpretation " + std::to_string(photometric) + " with "
                + std::to_string(samples) + " samples a pixel");
    if (reduced && int(samples) != m_samples)
        damaged(p + "its pixels have " + std::to_string(samples) + " samples, the full-size image's "
                + std::to_string(m_samples));
    const std::string kind = samples == 1 ? "grey" : "RGB";
    const Entry &bits = *directory.find(kBitsPerSample);
    if (!isUnsignedInteger(bits.type) || bits.count != samples)
        damaged(p + "tag 258 (bits per sample) holds " + valuesText(bits.count) + " for " + std::to_string(samples)
                + " samples a pixel");
    for (const std::uint64_t value : integers(bits, 0, samples))
        if (value != 8)
            notOurs(p + std::to_string(value) + "-bit " + kind);
    if (const Entry *format = directory.find(kSampleFormat)) {
        if (!isUnsignedInteger(format->type) || format->count != samples)
            damaged(p + "tag 339 (sample format) holds " + valuesText(format->count) + " for "
                    + std::to_string(samples) + " samples a pixel");
        for (const std::uint64_t value : integers(*format, 0, samples))
            if (value != 1)
                notOurs(p + "a TIFF of signed or floating-point samples");
    }
    const std::uint64_t compression = *single(directory, level, kCompression);
    if (compression == 1)
        notOurs(p + "an uncompressed TIFF");
    if (compression != kDeflate)
        notOurs(p + "a TIFF of compression " + std::to_string(compression));
    const std::uint64_t predictor = single(directory, level, kPredictor).value_or(1);
    if (predictor != kHorizontalPredictor)
        notOurs(p + "a TIFF of predictor " + std::to_string(predictor));
    if (single(directory, level, kPlanarConfig).value_or(1) != 1)
        notOurs(p + "a TIFF of separate colour planes");
    if (const std::uint64_t orientation = single(directory, level, kOrientation).value_or(1); orientation != 1)
        notOurs(p + "a TIFF of orientation " + std::to_string(orientation) + " (not top-down)");

    const std::uint64_t width = *single(directory, level, kImageWidth), height = *single(directory, level, kImageLength);
    if (reduced && (width != expectedWidth || height != expectedHeight))
        damaged(p + "its size is " + std::to_string(width) + "x" + std::to_string(height) + " pixels, not "
                + std::to_string(expectedWidth) + "x" + std::to_string(expectedHeight));
    if (width == 0 || height == 0)
        damaged("its size is " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
    if (width > std::uint64_t(kMaxPictureSide) || height > std::uint64_t(kMaxPictureSide))
        damaged("a picture of " + std::to_string(width) + "x" + std::to_string(height)
                + " pixels is larger than moravel-render writes (1 to " + std::to_string(kMaxPictureSide)
                + " pixels a side)");
    const std::uint64_t tileWidth = *single(directory, level, kTileWidth);
    const std::uint64_t tileLength = *single(directory, level, kTileLength);
    if (tileWidth != std::uint64_t(kTileSide) || tileLength != std::uint64_t(kTileSide))
        notOurs(p + "a TIFF of " + std::to_string(tileWidth) + "x" + std::to_string(tileLength) + "-pixel tiles");

    // The other tags the writer writes that say how to read the pixels,
    // once the picture is one of ours: one lost (a flipped tag number)
    // would leave a default that reads the same, and a damage unseen.
    for (const Tag tag : {kOrientation, kSamplesPerPixel, kPlanarConfig})
        if (!directory.find(tag))
            damaged(directory.name + " lacks tag " + std::to_string(tag));
    if (!reduced && !directory.find(kSampleFormat))
        damaged(directory.name + " lacks tag " + std::to_string(kSampleFormat));

    level.width = std::int64_t(width);
    level.height = std::int64_t(height);
    level.tilesAcross = (level.width + kTileSide - 1) / kTileSide;
    const std::uint64_t tiles = std::uint64_t(level.tilesAcross) * std::uint64_t((level.height + kTileSide - 1) / kTileSide);
    for (const Tag tag : {kTileOffsets, kTileByteCounts}) {
        const Entry &entry = *directory.find(tag);
        if (!isUnsignedInteger(entry.type) || entry.count != tiles)
            damaged(p + "tag " + std::to_string(tag) + " holds " + valuesText(entry.count) + " for "
                    + std::to_string(tiles) + (tiles == 1 ? " tile" : " tiles"));
    }
    level.offsets = integers(*directory.find(kTileOffsets), 0, tiles);
    level.counts = integers(*directory.find(kTileByteCounts), 0, tiles);
    if (!reduced) {
        m_samples = int(samples);
        m_tileBytes = std::uint64_t(kTileSide * kTileSide * m_samples);
    }
}

void TiffReader::checkLayout()
{
    Level full;
    checkImage(m_directories.front(), full, 0, 0);
    m_width = full.width;
    m_height = full.height;
    m_layout = m_samples == 1 ? PixelLayout::Grey : PixelLayout::Rgb;
    m_levels.push_back(std::move(full));
}

// The reduced levels, each half the one above, as our writer makes them,
// each in its own directory after the full-size image's, and no more.
void TiffReader::readLevels()
{
    const std::vector<LevelSize> sizes = tiffReducedLevels(m_width, m_height);
    for (std::size_t k = 1; k <= sizes.size(); ++k) {
        const std::uint64_t next = m_directories.back().next;
        if (next == 0)
            damaged("its directories end after " + std::to_string(k - 1) + " of its " + std::to_string(sizes.size())
                    + " reduced levels");
        const std::string number = std::to_string(k);
        m_directories.push_back(readDirectory(next, "reduced level " + number + "'s directory"));
        Level level;
        level.prefix = "reduced level " + number + ": ";
        level.ofLevel = " of reduced level " + number;
        checkImage(m_directories.back(), level, sizes[k - 1].width, sizes[k - 1].height);
        // The same text as the full-size image, or none in both.
        const Entry *description = m_directories.back().find(kImageDescription);
        std::string text;
        if (description) {
            text.resize(std::size_t(std::min<std::uint64_t>(description->count, kDescriptionLimit + 1)));
            if (description->inlined)
                std::copy_n(description->inlineBytes.begin(), text.size(), text.begin());
            else if (m_file.readAt(description->offset, text.data(), text.size()) < text.size())
                damaged("the file ends inside " + level.prefix + "its ImageDescription");
        }
        if (description ? (description->type != 2 || text != m_description) : !m_description.empty())
            damaged(level.prefix + "its ImageDescription is not the full-size image's");
        m_levels.push_back(std::move(level));
    }
    if (m_directories.back().next != 0)
        damaged("a directory follows its last reduced level");
}

void TiffReader::readText()
{
    const Entry *entry = m_directories.front().find(kImageDescription);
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
    m_description = text;
    // A NUL inside the text is the value's, and makes it a malformed one.
    text.pop_back();
    m_text = textPairsOfLines(text);
}

// What each tile claims, before any is read: not empty, no more than its
// pixels can compress to.
void TiffReader::checkTiles(const Level &level)
{
    for (std::size_t i = 0; i < level.counts.size(); ++i) {
        const std::string tile = "tile " + std::to_string(i) + level.ofLevel;
        if (level.counts[i] == 0)
            damaged(tile + " is empty");
        // Deflate's stored blocks, its worst case, add a few bytes in thousands.
        if (level.counts[i] > m_tileBytes + m_tileBytes / 8 + 1024)
            damaged(tile + " claims " + std::to_string(level.counts[i]) + " bytes, more than its pixels compress to");
    }
}

// Every byte of the file belongs to exactly one part of it - the header,
// a directory, a tag's values, a tile - or is the one zero byte that puts
// the part after it on an even offset, as the writer does; nothing follows
// the last part. A byte flipped anywhere is then in something the reader
// checks, and a file cut short or grown is refused before a row is read.
void TiffReader::checkEveryByte() const
{
    std::vector<Region> regions = {{0, 16, "its header"}};
    for (std::size_t d = 0; d < m_directories.size(); ++d) {
        const Directory &directory = m_directories[d];
        const Level &level = m_levels[d];
        regions.push_back({directory.offset, directory.offset + 8 + 20 * directory.entries.size() + 8, directory.name});
        for (const Entry &entry : directory.entries)
            if (!entry.inlined)
                regions.push_back({entry.offset, entry.offset + entry.count * std::uint64_t(typeSize(entry.type)),
                                   "tag " + std::to_string(entry.tag) + "'s values" + level.ofLevel});
        for (std::size_t i = 0; i < level.offsets.size(); ++i) {
            const std::string tile = "tile " + std::to_string(i) + level.ofLevel;
            const std::uint64_t offset = level.offsets[i], count = level.counts[i];
            if (offset >= m_file.size() || count > m_file.size() - offset)
                damaged(tile + " holds " + std::to_string(offset >= m_file.size() ? 0 : m_file.size() - offset)
                        + " of " + std::to_string(count) + " bytes");
            regions.push_back({offset, offset + count, tile});
        }
    }
    std::sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) { return a.start < b.start; });
    std::uint64_t covered = 0;
    const Region *last = nullptr;
    for (const Region &region : regions) {
        if (last && region.start < covered)
            damaged(last->name + " and " + region.name + " overlap");
        if (region.start > covered) {
            std::uint8_t pad = 0;
            const bool aligning = region.start == covered + 1 && region.start % 2 == 0
                                  && m_file.readAt(covered, &pad, 1) == 1 && pad == 0;
            if (!aligning)
                damaged(region.start == covered + 1
                            ? "byte " + std::to_string(covered) + " belongs to no part of the picture"
                            : "bytes " + std::to_string(covered) + " to " + std::to_string(region.start - 1)
                                  + " belong to no part of the picture");
        }
        covered = region.end;
        last = &region;
    }
    if (m_file.size() > covered)
        damaged(std::to_string(m_file.size() - covered) + (m_file.size() - covered == 1 ? " byte follows" : " bytes follow")
                + " the end of the picture");
}

// The tile into m_tile, whole and checked (its Adler-32, its exact length);
// the predictor is the caller's to undo.
void TiffReader::decodeTile(const std::string &tile, std::uint64_t offset, std::uint64_t byteCount)
{
    // The file may have changed since it was opened.
    m_compressed.resize(std::size_t(byteCount));
    const std::size_t got = m_file.readAt(offset, m_compressed.data(), std::size_t(byteCount));
    if (got < byteCount)
        damaged(tile + " holds " + std::to_string(got) + " of " + std::to_string(byteCount) + " bytes");

    m_decoder.decode(m_compressed, m_tile, tile);
}

// The tile row that holds m_nextRow, into m_strip.
void TiffReader::readTileRow()
{
    const Level &full = m_levels.front();
    const std::int64_t tileRow = m_nextRow / kTileSide;
    const std::size_t first = std::size_t(tileRow * full.tilesAcross);
    m_stripTop = tileRow * kTileSide;
    m_stripRows = std::min(kTileSide, m_height - m_stripTop);
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_samples);
    m_strip.resize(std::size_t(m_stripRows) * rowBytes);
    for (std::int64_t across = 0; across < full.tilesAcross; ++across) {
        const std::size_t index = first + std::size_t(across);
        decodeTile("tile " + std::to_string(index), full.offsets[index], full.counts[index]);
        if (m_samples == 1)
            undoPredictor<1>(m_tile);
        else
            undoPredictor<3>(m_tile);
        const std::int64_t left = across * kTileSide;
        const std::size_t bytes = std::size_t(std::min(kTileSide, m_width - left) * m_samples);
        for (std::int64_t y = 0; y < m_stripRows; ++y)
            std::memcpy(m_strip.data() + std::size_t(y) * rowBytes + std::size_t(left * m_samples),
                        m_tile.data() + std::size_t(y * kTileSide * m_samples), bytes);
    }
}

// Every tile of the reduced levels decoded and checked as the full-size
// image's are. Their pixels are not compared with the full-size image's:
// libvips makes them, and a join takes the full-size image alone.
void TiffReader::checkReducedLevels()
{
    for (std::size_t k = 1; k < m_levels.size(); ++k) {
        const Level &level = m_levels[k];
        for (std::size_t i = 0; i < level.offsets.size(); ++i)
            decodeTile("tile " + std::to_string(i) + level.ofLevel, level.offsets[i], level.counts[i]);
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
    // With the last row, the rest of the file: nothing of it goes unchecked.
    if (++m_nextRow == m_height)
        checkReducedLevels();
}

} // namespace

bool startsLikeTiff(std::span<const std::uint8_t> head)
{
    // Fewer than 4 bytes cannot hold the byte order and the version, and answer false rather than
    // throw.
    if (head.size() < 4)
        return false;
    // Wider than what TiffReader accepts: classic (42) and big-endian files count too, so that
    // they can reach the reader and be refused by name. The version's two bytes follow the byte
    // order, 43 being BigTIFF.
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

// Takes over the file. The constructor does the checking, so a reader that is returned stands
// ready at row 0, and for a refused file the exception passes through.
std::unique_ptr<PictureReader> openTiffReader(InputFile file)
{
    return std::make_unique<TiffReader>(std::move(file));
}

} // namespace moravel
