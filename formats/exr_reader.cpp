/*
 * Parses one OpenEXR of escape counts strictly and gives its rows out from the top. The
 * constructor walks the header through HeaderBytes, checks each attribute and then the windows,
 * and works out the sizes and the place of the first block. readRow() loads a block when it
 * reaches the block's first row and copies from m_rows until the next one is due.
 * m_nextBlockOffset links the blocks, moving on by the length of the block just read. A refused
 * file ends in a PictureReadError.
 */
#include "formats/exr_reader.h"

#include "formats/exr_layout.h"
#include "formats/exr_writer.h"
#include "formats/zlib_block.h"
#include "view/single_quoted.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace moravel {

namespace {

static_assert(std::endian::native == std::endian::little, "the rows are OpenEXR's bytes as they stand");

constexpr std::array<std::uint8_t, 4> kMagic = {0x76, 0x2f, 0x31, 0x01};
// The header with its text pairs: those moravel-render writes take a few
// hundred bytes.
constexpr std::size_t kHeaderLimit = 1 << 20;

// The version field: 2 in its low byte, and flags above.
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kTiledFlag = 0x200;
constexpr std::uint32_t kLongNamesFlag = 0x400;
constexpr std::uint32_t kDeepFlag = 0x800;
constexpr std::uint32_t kMultipartFlag = 0x1000;

// OpenEXR's values of the attributes we check.
constexpr std::uint8_t kZipCompression = 3;
constexpr std::uint8_t kLastCompression = 9;
constexpr std::uint8_t kIncreasingY = 0;
constexpr std::uint32_t kUintChannel = 0;
constexpr std::uint32_t kFloatChannel = 2;
constexpr std::array<const char *, kLastCompression + 1> kCompressionNames = {
    "no", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24", "B44", "B44A", "DWAA", "DWAB"};

// Deflate writes at least two bits for 258 bytes: no stream holds more than
// 1032 times its own length, and a block that claims so is damaged before
// anything is allocated for it.
constexpr std::uint64_t kDeflateRatio = 1032;

[[noreturn]] void damaged(const std::string &what) { throw PictureReadError(what); }

// For a file that may be sound OpenEXR but of another kind than the writer's. The text opens a
// sentence, so it has to be a noun phrase.
[[noreturn]] void notOurs(const std::string &what)
{
    throw PictureReadError(what + " is not a picture moravel-render writes");
}

std::uint32_t littleEndian32(const std::uint8_t *bytes)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit. The bytes 10 01 00 00 give 0x0110 = 272.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
           | std::uint32_t(bytes[3]) << 24;
}

std::uint64_t littleEndian64(const std::uint8_t *bytes)
{
    return std::uint64_t(littleEndian32(bytes)) | std::uint64_t(littleEndian32(bytes + 4)) << 32;
}

// One attribute of the header as it stands in the file.
struct Attribute {
    std::string name;
    std::string type;
    std::vector<std::uint8_t> value;
};

// The header's bytes, read from the front in pieces as they are needed;
// running out is the file's end, or the limit of a header.
class HeaderBytes {
public:
    explicit HeaderBytes(const InputFile &file) : m_file(file) {}

    std::uint64_t offset() const { return m_at; }

    // The pointer holds until the next call that reads more, since have() may then move m_bytes to
    // new memory. Callers decode or copy the bytes before they ask for others.
    const std::uint8_t *take(std::size_t count)
    {
        have(count);
        const std::uint8_t *bytes = m_bytes.data() + m_at;
        m_at += count;
        return bytes;
    }

    // A name of at most kExrNameLimit bytes and its NUL.
    std::string name(const char *what)
    {
        // A name of 31 bytes still passes, its NUL found at length 31; without a NUL there, the
        // step to 32 is refused.
        std::size_t length = 0;
        for (;; ++length) {
            if (length > kExrNameLimit)
                damaged(std::string(what) + " at byte " + std::to_string(m_at) + " is longer than "
                        + std::to_string(kExrNameLimit) + " bytes");
            have(length + 1);
            if (m_bytes[m_at + length] == 0)
                break;
        }
        std::string text(m_bytes.begin() + std::ptrdiff_t(m_at), m_bytes.begin() + std::ptrdiff_t(m_at + length));
        m_at += length + 1;
        return text;
    }

private:
    // At least `count` bytes from m_at on in m_bytes.
    void have(std::size_t count)
    {
        if (m_bytes.size() - m_at >= count)
            return;
        if (m_at + count > kHeaderLimit)
            damaged("its header is longer than " + std::to_string(kHeaderLimit) + " bytes");
        // Growth is by doubling plus 4096: a first call for 4 bytes asks the file for 4096, the
        // next reading for a total of 12288. The cap at kHeaderLimit still leaves room for the
        // request, because a larger one was refused just above.
        const std::size_t wanted = std::min(kHeaderLimit, std::max(m_at + count, 2 * m_bytes.size() + 4096));
        const std::size_t held = m_bytes.size();
        m_bytes.resize(wanted);
        m_bytes.resize(held + m_file.readAt(held, m_bytes.data() + held, wanted - held));
        if (m_bytes.size() - m_at < count)
            damaged("the file ends inside its header, at byte " + std::to_string(m_bytes.size()));
    }

    const InputFile &m_file;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

Attribute readAttribute(HeaderBytes &header, std::string name)
{
    Attribute attribute;
    attribute.name = std::move(name);
    attribute.type = header.name("the type of an attribute");
    if (attribute.type.empty())
        damaged("attribute " + singleQuoted(attribute.name) + " has no type");
    const std::uint32_t size = littleEndian32(header.take(4));
    if (size > kHeaderLimit)
        damaged("attribute " + singleQuoted(attribute.name) + " claims " + std::to_string(size) + " bytes");
    const std::uint8_t *value = header.take(size);
    attribute.value.assign(value, value + size);
    return attribute;
}

// The two channels, as OpenEXR writes their list: a name, its pixel type,
// pLinear and three reserved bytes, x and y sampling; a NUL after the last.
std::vector<std::uint8_t> ourChannelList()
{
    std::vector<std::uint8_t> list;
    const auto add = [&list](std::string_view name, std::uint32_t type) {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
        // The single 0 stands for pLinear and the reserved bytes together, as four zero bytes.
        // That makes 16 bytes after each name's NUL: 18 for N, 19 for Z2, and 38 with the closing
        // NUL.
        for (const std::uint32_t field : {type, 0u, 1u, 1u})
            for (int i = 0; i < 4; ++i)
                list.push_back(std::uint8_t(field >> (8 * i)));
    };
    add(kExrCountChannel, kUintChannel);
    add(kExrModulusChannel, kFloatChannel);
    list.push_back(0);
    return list;
}

// The names of the channels in a list that is not ours, for the message.
std::string channelNames(const std::vector<std::uint8_t> &list)
{
    std::string names;
    std::size_t at = 0;
    while (at < list.size() && list[at] != 0) {
        const auto nul = std::find(list.begin() + std::ptrdiff_t(at), list.end(), 0);
        // 17 is the name's NUL and the 16 bytes of its fields. A name without a NUL leaves a
        // distance of 0 and is refused here too.
        if (list.end() - nul < 17)
            damaged("its list of channels is damaged");
        names += (names.empty() ? "" : ", ") + singleQuoted(std::string(list.begin() + std::ptrdiff_t(at), nul));
        at = std::size_t(nul - list.begin()) + 17;
    }
    // The closing NUL has to be the list's last byte. This also refuses an empty list and one that
    // ends without the NUL, where at equals the size.
    if (at + 1 != list.size())
        damaged("its list of channels is damaged");
    return names.empty() ? "no channels" : "the channels " + names;
}

struct Box {
    std::int32_t minX, minY, maxX, maxY;
};

Box boxOf(const Attribute &attribute)
{
    // Reads 16 bytes unchecked, so the attribute's size has to be checked first, as
    // checkAttribute() does. The casts keep negative bounds: ff ff ff ff becomes -1.
    const std::uint8_t *v = attribute.value.data();
    return {std::int32_t(littleEndian32(v)), std::int32_t(littleEndian32(v + 4)), std::int32_t(littleEndian32(v + 8)),
            std::int32_t(littleEndian32(v + 12))};
}

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }

class ExrReader : public PictureReader {
public:
    explicit ExrReader(InputFile file);
    void readRow(std::uint8_t *pixels) override;

private:
    void readVersion(HeaderBytes &header);
    void checkAttribute(const Attribute &attribute);
    void checkWindows();
    void readBlock(std::int64_t index);
    void undoZipFilters(std::size_t size);
    void checkCounts(std::int64_t firstRow, std::int64_t rows) const;

    InputFile m_file;
    std::array<bool, kExrRequiredAttributes.size()> m_given{};  // of the required attributes
    std::optional<Box> m_dataWindow;
    std::optional<Box> m_displayWindow;
    std::uint64_t m_tableOffset = 0;      // of the first block's entry in the table of offsets
    std::uint64_t m_nextBlockOffset = 0;  // where the next block must lie
    std::int64_t m_blocks = 0;
    std::size_t m_rowBytes = 0;

    std::vector<std::uint8_t> m_compressed;
    std::vector<std::uint8_t> m_filtered;  // a block's bytes as deflate gave them
    std::vector<std::uint8_t> m_rows;      // the rows of the block read last
    std::int64_t m_nextRow = 0;
    ZlibBlockDecoder m_decoder;
};

ExrReader::ExrReader(InputFile file) : m_file(std::move(file))
{
    m_identity = m_file.identity();
    HeaderBytes header(m_file);
    readVersion(header);

    std::optional<std::string> previous;
    for (;;) {
        std::string name = header.name("the name of an attribute");
        // The empty name, a lone NUL, ends the header, and nothing after it has been taken:
        // header.offset() is then the start of the table of offsets.
        if (name.empty())
            break;
        // OpenEXR writes its attributes in the order of their names.
        if (previous && name == *previous)
            damaged("attribute " + singleQuoted(name) + " is given twice");
        if (previous && name < *previous)
            notOurs("an OpenEXR whose attributes are out of order (" + singleQuoted(name) + " after "
                    + singleQuoted(*previous) + ")");
        previous = name;
        checkAttribute(readAttribute(header, std::move(name)));
    }
    // Has to come before the lines below: it makes sure that both windows were given, so the
    // optionals may be dereferenced, and that their bounds give a width and height of at least 1.
    checkWindows();

    // The width is the whole picture's, but the height counts this file's rows. With display rows
    // 0 to 199 and data rows 32 to 81, the height is 50, and (50 + 15) / 16 = 4 blocks need a
    // table of 32 bytes.
    m_width = std::int64_t(m_displayWindow->maxX) + 1;
    m_height = std::int64_t(m_dataWindow->maxY) - m_dataWindow->minY + 1;
    m_layout = PixelLayout::Counts;
    m_placement = Placement{m_dataWindow->minY, std::int64_t(m_displayWindow->maxY) + 1};
    m_rowBytes = CountRow::bytes(m_width);
    m_blocks = (m_height + kExrBlockRows - 1) / kExrBlockRows;
    m_tableOffset = header.offset();
    m_nextBlockOffset = m_tableOffset + std::uint64_t(m_blocks) * 8;
    if (m_nextBlockOffset > m_file.size())
        damaged("the file ends inside its table of offsets, at byte " + std::to_string(m_file.size()));
}

void ExrReader::readVersion(HeaderBytes &header)
{
    if (!std::equal(kMagic.begin(), kMagic.end(), header.take(4)))
        damaged("not an OpenEXR file");
    const std::uint32_t version = littleEndian32(header.take(4));
    if ((version & 0xff) != kVersion)
        damaged("OpenEXR version " + std::to_string(version & 0xff) + " is not OpenEXR's");
    const std::uint32_t flags = version & ~std::uint32_t(0xff);
    if (flags & kMultipartFlag)
        notOurs("a multi-part OpenEXR");
    if (flags & kDeepFlag)
        notOurs("a deep OpenEXR");
    if (flags & kTiledFlag)
        notOurs("a tiled OpenEXR");
    if (flags & kLongNamesFlag)
        notOurs("an OpenEXR with long names");
    if (flags != 0)
        damaged("its version field has the unknown flags " + std::to_string(flags));
}

void ExrReader::checkAttribute(const Attribute &a)
{
    const std::string name = singleQuoted(a.name);
    const auto required = std::find(kExrRequiredAttributes.begin(), kExrRequiredAttributes.end(), a.name);
    if (required == kExrRequiredAttributes.end()) {
        if (a.type != "string")
            notOurs("an OpenEXR with the " + singleQuoted(a.type) + " attribute " + name);
        // The text is kept whole: a NUL inside it is the value's, and makes
        // it a malformed one rather than a shorter one.
        m_text.push_back({a.name, std::string(a.value.begin(), a.value.end())});
        return;
    }
    m_given[std::size_t(required - kExrRequiredAttributes.begin())] = true;
    // Has to run before the value's bytes are read: the branches that call it index a.value
    // without looking at its length, and an empty value would be read past its end.
    const auto expect = [&](std::string_view type, std::size_t size) {
        if (a.type != type)
            damaged("its attribute " + name + " is of the type " + singleQuoted(a.type) + ", not "
                    + singleQuoted(type));
        if (a.value.size() != size)
            damaged("its attribute " + name + " holds " + std::to_string(a.value.size()) + " bytes, not "
                    + std::to_string(size));
    };
    if (a.name == "channels") {
        if (a.type != "chlist")
            damaged("its attribute 'channels' is of the type " + singleQuoted(a.type) + ", not 'chlist'");
        // The list is compared byte for byte, so sampling and pixel type count as much as the
        // names. channelNames() runs before notOurs() does, so a list that does not parse is
        // reported as damaged instead.
        if (a.value != ourChannelList())
            notOurs("an OpenEXR of " + channelNames(a.value) + " (not N, UINT, and Z2, FLOAT, in full)");
    } else if (a.name == "compression") {
        expect("compression", 1);
        // This bound has to come first, as the byte is used as an index into kCompressionNames
        // below.
        if (a.value[0] > kLastCompression)
            damaged("compression " + std::to_string(a.value[0]) + " is not OpenEXR's");
        if (a.value[0] != kZipCompression)
            notOurs(std::string("an OpenEXR of ") + kCompressionNames[a.value[0]] + " compression");
    } else if (a.name == "dataWindow" || a.name == "displayWindow") {
        expect("box2i", 16);
        (a.name == "dataWindow" ? m_dataWindow : m_displayWindow) = boxOf(a);
    } else if (a.name == "lineOrder") {
        expect("lineOrder", 1);
        if (a.value[0] > 2)
            damaged("line order " + std::to_string(a.value[0]) + " is not OpenEXR's");
        if (a.value[0] != kIncreasingY)
            notOurs("an OpenEXR whose rows are not stored from the top");
    } else if (a.name == "pixelAspectRatio" || a.name == "screenWindowWidth") {
        expect("float", 4);
        if (littleEndian32(a.value.data()) != floatBits(1.0f))
            notOurs("an OpenEXR whose " + a.name + " is not 1");
    } else {  // screenWindowCenter
        // This branch takes whichever required name has none of its own: a name added to
        // kExrRequiredAttributes needs a branch above, or it is checked as a v2f.
        expect("v2f", 8);
        if (littleEndian64(a.value.data()) != 0)
            notOurs("an OpenEXR whose screenWindowCenter is not 0, 0");
    }
}

void ExrReader::checkWindows()
{
    for (std::size_t i = 0; i < kExrRequiredAttributes.size(); ++i)
        if (!m_given[i])
            damaged("its header lacks the attribute " + singleQuoted(kExrRequiredAttributes[i]));
    const Box &display = *m_displayWindow;
    const Box &data = *m_dataWindow;
    if (display.minX != 0 || display.minY != 0)
        notOurs("an OpenEXR whose display window does not start at 0, 0");
    if (display.maxX < 0 || display.maxY < 0)
        damaged("its display window is empty");
    // The bounds are inclusive, so >= refuses a side of kMaxPictureSide + 1 and lets
    // kMaxPictureSide itself pass.
    if (display.maxX >= kMaxPictureSide || display.maxY >= kMaxPictureSide)
        damaged("a picture of " + std::to_string(std::int64_t(display.maxX) + 1) + "x"
                + std::to_string(std::int64_t(display.maxY) + 1) + " pixels is larger than moravel-render writes (1 to "
                + std::to_string(kMaxPictureSide) + " pixels a side)");
    // The columns have to match in full while the rows may be a part. With display rows 0 to 199,
    // data rows 32 to 81 pass and 190 to 200 are refused.
    if (data.minX != 0 || data.maxX != display.maxX || data.minY < 0 || data.maxY < data.minY
        || data.maxY > display.maxY)
        notOurs("an OpenEXR whose data window is not whole rows of its display window");
}

void ExrReader::checkCounts(std::int64_t firstRow, std::int64_t rows) const
{
    for (std::int64_t r = 0; r < rows; ++r) {
        // A row holds its counts first, 4 bytes a pixel, so the moduli after them are not looked
        // at. firstRow serves the message, which numbers rows in the whole picture.
        const std::uint8_t *counts = m_rows.data() + std::size_t(r) * m_rowBytes;
        for (std::int64_t x = 0; x < m_width; ++x)
            if (const std::uint32_t count = littleEndian32(counts + 4 * x); count > std::uint32_t(INT32_MAX))
                damaged("the count " + std::to_string(count) + " of pixel " + std::to_string(x) + " of row "
                        + std::to_string(firstRow + r) + " is more than 2^31 - 1");
    }
}

// OpenEXR's ZIP filters undone: each byte was stored as its difference from
// the one before plus 128, and the bytes were split into those at even
// places, then those at odd ones.
void ExrReader::undoZipFilters(std::size_t size)
{
    std::uint8_t *t = m_filtered.data();
    // The first byte was stored as it is, so size has to be at least 1. After a byte 10, a stored
    // 131 gives 13; after a 0, a stored 100 gives -28, which the mask turns into 228.
    unsigned previous = t[0];
    for (std::size_t i = 1; i < size; ++i) {
        previous = (previous + t[i] - 128) & 0xff;
        t[i] = std::uint8_t(previous);
    }
    const std::uint8_t *even = t;
    const std::uint8_t *odd = t + (size + 1) / 2;
    for (std::size_t i = 0; i < size / 2; ++i) {
        m_rows[2 * i] = even[i];
        m_rows[2 * i + 1] = odd[i];
    }
}

void ExrReader::readBlock(std::int64_t index)
{
    const std::string block = "block " + std::to_string(index);
    // The position comes from where the previous block ended, and the table's entry is only
    // compared with it. So index has to go up by one from call to call, starting at 0.
    const std::uint64_t offset = m_nextBlockOffset;
    std::uint8_t entry[8];
    if (m_file.readAt(m_tableOffset + std::uint64_t(index) * 8, entry, sizeof entry) < sizeof entry)
        damaged("the file ends inside its table of offsets");
    if (littleEndian64(entry) != offset)
        damaged("the table of offsets puts " + block + " at byte " + std::to_string(littleEndian64(entry))
                + ", where it does not lie (byte " + std::to_string(offset) + ")");

    std::uint8_t head[8];
    if (m_file.readAt(offset, head, sizeof head) < sizeof head)
        damaged("the file ends before " + block + ", at byte " + std::to_string(m_file.size()));
    // Numbered in the whole picture, as the block's own header is. For 50 rows from row 32 on,
    // block 3 starts at row 80 and holds min(16, 50 - 48) = 2 rows.
    const std::int64_t firstRow = m_dataWindow->minY + index * kExrBlockRows;
    const std::int64_t rows = std::min(kExrBlockRows, m_height - index * kExrBlockRows);
    const std::uint64_t rawBytes = std::uint64_t(rows) * m_rowBytes;
    const auto startsAt = std::int32_t(littleEndian32(head));
    const std::uint32_t size = littleEndian32(head + 4);
    if (startsAt != firstRow)
        damaged(block + " says it starts at row " + std::to_string(startsAt) + ", not "
                + std::to_string(firstRow));
    // These bounds come before the buffers are sized. For 128000 bytes of rows a claim of 125
    // bytes passes, since 125 * 1032 = 129000, while 124 bytes could yield 127968 at most.
    if (size == 0 || size > rawBytes || std::uint64_t(size) * kDeflateRatio < rawBytes)
        damaged(block + " claims " + std::to_string(size) + " bytes for its " + std::to_string(rawBytes)
                + " bytes of rows");
    const std::uint64_t data = offset + 8;
    // The comparison keeps the subtraction from wrapping when the file ends at or before the data.
    // Together with the ratio above, the check of held ties the memory taken next to bytes the
    // file really has.
    const std::uint64_t held = data >= m_file.size() ? 0 : std::min<std::uint64_t>(size, m_file.size() - data);
    if (held < size)
        damaged(block + " holds " + std::to_string(held) + " of " + std::to_string(size) + " bytes");

    m_rows.resize(std::size_t(rawBytes));
    // A stored block has not gone through the filters either, so it is read straight into m_rows.
    if (size == rawBytes) {
        // Stored as it is: deflate could not shrink it.
        if (m_file.readAt(data, m_rows.data(), m_rows.size()) < m_rows.size())
            damaged(block + " is cut short");
    } else {
        m_compressed.resize(size);
        if (m_file.readAt(data, m_compressed.data(), size) < size)
            damaged(block + " is cut short");
        m_filtered.resize(std::size_t(rawBytes));
        m_decoder.decode(m_compressed, m_filtered, block);
        undoZipFilters(m_filtered.size());
    }
    checkCounts(firstRow, rows);
    m_nextBlockOffset = data + size;
    // Checked as the last block is read, so a caller that stops earlier does not learn of bytes
    // that follow. The subtraction cannot wrap: the block was found to lie within the file.
    if (index + 1 == m_blocks && m_nextBlockOffset != m_file.size())
        damaged(std::to_string(m_file.size() - m_nextBlockOffset) + " bytes follow its last block");
}

void ExrReader::readRow(std::uint8_t *pixels)
{
    if (m_nextRow >= m_height)
        throw PictureReadError("read past the last row");
    // Row 17 comes from block 1 as its row 1. The count moves on after the copy, so a failed block
    // leaves it unchanged.
    if (m_nextRow % kExrBlockRows == 0)
        readBlock(m_nextRow / kExrBlockRows);
    std::memcpy(pixels, m_rows.data() + std::size_t(m_nextRow % kExrBlockRows) * m_rowBytes, m_rowBytes);
    ++m_nextRow;
}

} // namespace

bool startsLikeExr(std::span<const std::uint8_t> head)
{
    // The length is tested first because the comparison reads four bytes of head.
    return head.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), head.begin());
}

std::unique_ptr<PictureReader> openExrReader(InputFile file) { return std::make_unique<ExrReader>(std::move(file)); }

} // namespace moravel
