// moravel-render given hostile or careless inputs, as a user's shell gives
// them: things that are not files, real parts damaged in their pixel data
// or headers, files of layouts it never writes, names that look like
// options, values that would drive a terminal. Every one ends at once with
// a message that says what is wrong and writes nothing; none joins into a
// wrong picture. The damage is done by the test on parts the binary wrote,
// or the files are made byte by byte (tests/support/crafted_files.h); the
// messages are written out by hand.

#include "tests/cli/child_process.h"
#include "tests/cli/child_signs.h"
#include "tests/support/crafted_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace moravel::test {
namespace {

using namespace std::chrono_literals;

// Ends a run that hangs: every case here ends within moments.
constexpr auto kPatience = 20s;

// The one way most cases start the binary: a run that hangs is given up after kPatience instead of
// blocking the suite.
ChildEnd run(const std::vector<std::string> &arguments) { return RenderChild(arguments).wait(kPatience); }

// Binary mode and a std::string keep zero bytes and line ends as given. An existing file of that
// name is emptied first, so a shorter case leaves no tail of a longer one.
void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The picture the parts are of, and the pairs its files carry, by hand.
const std::vector<std::string> kPicture = {"--kind", "mandelbrot2", "--view", "-2", "1", "-1.5", "1.5", "--c", "0", "0",
                                           "--iterations", "60", "--size", "300x40", "--quiet"};
// Kept apart from kPicture so that the grey and the painted set differ in nothing but these
// arguments.
const std::vector<std::string> kPaint = {"--paint", "1", "3", "7"};

// The texts must match what kPicture and kPaint ask for, since a crafted part has to pass as
// belonging to the same picture. `part` is "1/2" for the second half, or null for a whole picture,
// which then carries no moravel.part.
TextPairs pairsOf(bool painted, const char *part)
{
    TextPairs pairs{{"moravel.version", "1"}, {"moravel.kind", "mandelbrot2"}, {"moravel.view", "-2 1 -1.5 1.5"},
                    {"moravel.c", "0 0"},     {"moravel.iterations", "60"},    {"moravel.size", "300x40"}};
    if (painted)
        pairs.push_back({"moravel.paint", "1 3 7"});
    if (part)
        pairs.push_back({"moravel.part", part});
    return pairs;
}

// --- The pieces of real files, found by the test's own reading of them ---

struct Chunk {
    std::size_t offset;  // of its length field
    std::uint32_t length;
    std::string type;
};

// Each byte goes through uint8_t first: a plain char above 0x7F may be negative and would spread
// its sign over the higher bits. The caller makes sure that four bytes follow `at`.
std::uint32_t bigEndian32(const std::string &bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16
           | std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

// Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type and
// CRC, four each), so IHDR at byte 8 with 13 bytes of data puts the next chunk at 8 + 12 + 13 =
// 33. Stops when fewer than 12 bytes remain.
std::vector<Chunk> chunksOf(const std::string &png)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(png, at);
        chunks.push_back({at, length, png.substr(at + 4, 4)});
        at += 12 + length;
    }
    return chunks;
}

// The chunk's CRC made again for its (changed) type and data.
void recomputeCrc(std::string &png, const Chunk &chunk)
{
    // The CRC covers the type and the data but not the length field, hence the start 4 bytes into
    // the chunk and the 4 bytes added to the length. It is stored after the data, high byte first.
    const auto *data = reinterpret_cast<const Bytef *>(png.data() + chunk.offset + 4);
    const std::uint32_t crc = std::uint32_t(crc32(0, data, chunk.length + 4));
    for (int i = 0; i < 4; ++i)
        png[chunk.offset + 8 + chunk.length + std::size_t(i)] = char(crc >> (24 - 8 * i));
}

// The largest IDAT chunk: most of the pixel data.
Chunk largestIdat(const std::string &png)
{
    // Without an IDAT chunk the result keeps an empty type and length 0. Of several chunks of the
    // same largest size the last one wins.
    Chunk largest{0, 0, ""};
    for (const Chunk &chunk : chunksOf(png))
        if (chunk.type == "IDAT" && chunk.length >= largest.length)
            largest = chunk;
    return largest;
}

// Runs from the last byte to the first, so that the first ends up lowest: 2C 01 gives 0x012C =
// 300. Size 0 gives 0.
std::uint64_t littleEndian(const std::string &bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// Where the values of a tag of a BigTIFF's first directory are, and their size.
struct TagValues {
    std::size_t at;
    int size;
};

// Byte 8 of a BigTIFF holds the directory's offset. The directory is an 8-byte count followed by
// entries of 20 bytes: tag at 0, type at 2, number of values at 4, and the values or their offset
// at 12.
TagValues tagValues(const std::string &tiff, std::uint16_t tag)
{
    const std::size_t directory = std::size_t(littleEndian(tiff, 8, 8));
    const std::size_t count = std::size_t(littleEndian(tiff, directory, 8));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 8 + 20 * i;
        if (littleEndian(tiff, entry, 2) != tag)
            continue;
        const std::uint64_t type = littleEndian(tiff, entry + 2, 2);
        // Type 3 is a 16-bit and type 4 a 32-bit integer; the other types asked for here are
        // 64-bit.
        const int size = type == 3 ? 2 : type == 4 ? 4 : 8;
        const std::uint64_t values = littleEndian(tiff, entry + 4, 8);
        // Values that fit in 8 bytes stand in the entry itself, larger ones elsewhere. Two 32-bit
        // counts take 8 bytes and are found at entry + 12; three take 12, and the field then holds
        // the offset to them.
        return {values * std::uint64_t(size) <= 8 ? entry + 12 : std::size_t(littleEndian(tiff, entry + 12, 8)), size};
    }
    // The function returns a value, so it cannot use ASSERT. The size 0 returned with the failure
    // makes tileValue give 0 and setTileValue write nothing, instead of touching some other place
    // in the file.
    ADD_FAILURE() << "no tag " << tag;
    return {0, 0};
}

// The tests use it with tag 324, the tiles' offsets, and tag 325, their byte counts.
std::uint64_t tileValue(const std::string &tiff, std::uint16_t tag, std::size_t tile)
{
    const TagValues values = tagValues(tiff, tag);
    return littleEndian(tiff, values.at + tile * std::size_t(values.size), values.size);
}

// Writes the low byte first and in the size the file already uses, so the directory's layout and
// all other offsets stay valid.
void setTileValue(std::string &tiff, std::uint16_t tag, std::size_t tile, std::uint64_t value)
{
    const TagValues values = tagValues(tiff, tag);
    for (int i = 0; i < values.size; ++i)
        tiff[values.at + tile * std::size_t(values.size) + std::size_t(i)] = char(value >> (8 * i));
}

// --- Files of layouts moravel-render never writes, with a part's pairs ---

std::string pngOf(const std::string &header, const TextPairs &text, const std::vector<std::string> &extra,
                  const std::string &rows)
{
    // `extra` goes between the text and the pixels because a palette has to come before the first
    // IDAT. `rows` must already hold the filter byte in front of each row; here they are only
    // compressed.
    std::string file(kPngSignature);
    file += pngChunk("IHDR", header);
    for (const auto &[key, value] : text)
        file += pngChunk("tEXt", key + std::string(1, '\0') + value);
    for (const std::string &chunk : extra)
        file += chunk;
    return file + pngChunk("IDAT", zlibStream(rows)) + pngChunk("IEND", "");
}

// Rows of `bits`-bit grey levels packed from the left, each after filter 0.
std::string packedGreyRows(std::int64_t width, std::int64_t height, int bits)
{
    std::string rows;
    for (std::int64_t y = 0; y < height; ++y) {
        // Rounded up to whole bytes: 300 one-bit pixels take (300 + 7) / 8 = 38 bytes, 300
        // four-bit ones 150.
        std::string row(std::size_t((width * bits + 7) / 8), '\0');
        for (std::int64_t x = 0; x < width; ++x) {
            const int level = int((x + y) % (1 << bits));
            const std::int64_t bit = x * bits;
            // The first pixel takes the highest bits of a byte. With 4 bits, pixel 0 is shifted by
            // 8 - 4 - 0 = 4 and pixel 1, at bit 4, by 0. This works for depths that divide 8,
            // since no pixel may straddle two bytes.
            row[std::size_t(bit / 8)] = char(row[std::size_t(bit / 8)] | level << (8 - bits - bit % 8));
        }
        rows += std::string(1, '\0') + row;
    }
    return rows;
}

// The seven passes of Adam7, each row after filter 0.
std::string adam7Rows(const CraftedPixels &pixels)
{
    // Each pair is column, then row: where a pass starts, and below it how far it steps. For
    // 300x20 the first pass takes rows 0, 8 and 16 with 38 pixels each.
    const int starts[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const int steps[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::string rows;
    for (int pass = 0; pass < 7; ++pass)
        for (std::int64_t y = starts[pass][1]; y < pixels.height; y += steps[pass][1]) {
            // A pass that starts to the right of the picture has no pixels and must not leave
            // filter bytes either, or the passes after it would be read shifted.
            if (starts[pass][0] >= pixels.width)
                break;
            rows += '\0';
            for (std::int64_t x = starts[pass][0]; x < pixels.width; x += steps[pass][0])
                rows += pixels.bytes.substr(std::size_t((y * pixels.width + x) * pixels.channels),
                                            std::size_t(pixels.channels));
        }
    return rows;
}

// A tiled, deflated TIFF that is well formed but for its depth of one bit. The pairs go into the
// image description as lines of key=value.
std::string oneBitTiff(std::int64_t width, std::int64_t height, const TextPairs &text)
{
    std::string description;
    for (const auto &[key, value] : text)
        description += key + "=" + value + "\n";
    // Tiles are 256 pixels square and the division rounds up: a 300x20 part needs (300 + 255) /
    // 256 = 2 across and 1 down.
    const std::int64_t across = (width + 255) / 256, down = (height + 255) / 256;
    std::vector<std::string> tiles;
    std::vector<std::uint32_t> counts;
    for (std::int64_t t = 0; t < across * down; ++t) {
        // One bit a pixel makes a tile row 256 / 8 = 32 bytes, and edge tiles are stored at full
        // size too.
        tiles.push_back(zlibStream(std::string(256 * 32, '\x55')));
        counts.push_back(std::uint32_t(tiles.back().size()));
    }
    // TIFF wants the entries of a directory in ascending order of tag, so a new one has to go in
    // its place. The tile offsets are passed as zeros, and the 324 at the end tells tiffFile which
    // tag they belong to.
    return tiffFile({shortTag(256, {std::uint16_t(width)}), shortTag(257, {std::uint16_t(height)}), shortTag(258, {1}),
                     shortTag(259, {8}), shortTag(262, {1}), asciiTag(270, description + std::string(1, '\0')),
                     shortTag(277, {1}), shortTag(322, {256}), shortTag(323, {256}),
                     long8Tag(324, std::vector<std::uint64_t>(tiles.size(), 0)), longTag(325, counts)},
                    tiles, 324);
}

// One uncompressed strip that claims `claimed` bytes and holds `held`.
std::string shortStripTiff(std::int64_t width, std::int64_t height, const TextPairs &text, std::uint32_t claimed,
                           std::size_t held)
{
    std::string description;
    for (const auto &[key, value] : text)
        description += key + "=" + value + "\n";
    // Compression 1 means none, and the rows per strip equal the height, so the single strip at
    // tag 273 holds the whole picture. For 300x20 grey a true claim is 6000 bytes.
    return tiffFile({shortTag(256, {std::uint16_t(width)}), shortTag(257, {std::uint16_t(height)}), shortTag(258, {8}),
                     shortTag(259, {1}), shortTag(262, {1}), asciiTag(270, description + std::string(1, '\0')),
                     long8Tag(273, {0}), shortTag(277, {1}), shortTag(278, {std::uint16_t(height)}),
                     longTag(279, {claimed})},
                    {std::string(held, '\x77')}, 273);
}

// --- The parts, the whole pictures, and a join of them ---

class HostileInputs : public ::testing::Test {
protected:
    // Fourteen runs before each test: parts 0 and 1 and the whole for grey and painted in both
    // formats, then the two expected pictures. A failed ASSERT in here keeps the test body from
    // running. The names are built as in part-1-painted.png and whole-grey.tif, and the tests
    // spell them out.
    void SetUp() override
    {
        for (const bool painted : {false, true})
            for (const char *format : {"png", "tif"}) {
                const std::string set = std::string(painted ? "painted" : "grey") + "." + format;
                std::vector<std::string> options = kPicture;
                if (painted)
                    options.insert(options.end(), kPaint.begin(), kPaint.end());
                // The empty string stands for the whole picture, which is rendered without --part.
                for (const char *part : {"0", "1", ""}) {
                    std::vector<std::string> arguments = options;
                    const std::string name = *part ? "part-" + std::string(part) + "-" + set : "whole-" + set;
                    if (*part)
                        arguments.insert(arguments.end(), {"--part", std::string(part) + "/2"});
                    arguments.insert(arguments.end(), {"-o", m_folder.file(name)});
                    const ChildEnd end = run(arguments);
                    ASSERT_EQ(end.exitStatus, 0) << end.standardError;
                }
            }
        // The whole pictures as one run writes them in PNG: what a join gives.
        for (const bool painted : {false, true}) {
            std::vector<std::string> arguments = kPicture;
            if (painted)
                arguments.insert(arguments.end(), kPaint.begin(), kPaint.end());
            arguments.insert(arguments.end(), {"-o", m_folder.file(painted ? "expected-painted.png" : "expected-grey.png")});
            ASSERT_EQ(run(arguments).exitStatus, 0);
        }
    }

    std::string file(const std::string &name) const { return m_folder.file(name); }
    std::string bytesOf(const std::string &name) const { return fileContent(file(name)); }

    // Joins part 0 of the set with `second` into joined.png.
    ChildEnd joinWith(const std::string &set, const std::string &second)
    {
        // `set` is the end of a name, such as grey.png, while `second` is a full path, because
        // damaged parts and things like /dev/zero do not belong to a set.
        return run({"join", "--quiet", "-o", file("joined.png"), file("part-0-" + set), second});
    }

    TemporaryFolder m_folder;
};

// What a refused join says: the part, what is wrong with it, and that
// nothing was written; found in its header, or only in its pixels.
void expectRefused(const ChildEnd &end, const std::string &part, const std::string &problem, bool inHeader,
                   const std::string &folder)
{
    // Checked apart from the status so that a crash is reported with its signal and not merely as
    // a wrong exit status.
    EXPECT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.exitStatus, 1) << end.standardError;
    // A problem found while reading the header has "cannot be read: " before it; one found later,
    // in the pixels, follows the part's name directly.
    const std::string named = "'" + part + "': " + (inHeader ? "cannot be read: " : "") + problem;
    EXPECT_NE(end.standardError.find("moravel-render: join: " + named), std::string::npos) << end.standardError;
    EXPECT_TRUE(end.standardError.ends_with("nothing written\n")) << end.standardError;
    EXPECT_EQ(fileContent(folder + "/joined.png"), "");
}

TEST_F(HostileInputs, DamagedPartsAreNamedAndNothingIsWritten)
{
    const std::string png = bytesOf("part-1-painted.png");
    const std::string tiff = bytesOf("part-1-grey.tif");
    const Chunk idat = largestIdat(png);
    const std::vector<Chunk> chunks = chunksOf(png);
    const Chunk &trailer = chunks[chunks.size() - 2];  // the last IDAT: the stream's Adler-32
    const std::uint64_t tile0 = tileValue(tiff, 324, 0), count0 = tileValue(tiff, 325, 0);
    const std::uint64_t count1 = tileValue(tiff, 325, 1);
    const CraftedPixels grey = craftedPixels(300, 20, 1), colour = craftedPixels(300, 20, 3);
    const std::string ours(" is not a picture moravel-render writes");
    const struct {
        const char *name;
        const char *set;  // the parts it joins with
        std::string bytes;
        std::string problem;  // empty: any message
        bool inHeader;
    } cases[] = {
        {"Adler-32 flipped, CRC made again", "painted.png", [&] {
             std::string f = png;
             f[trailer.offset + 8] ^= 0x20;
             recomputeCrc(f, trailer);
             return f;
         }(),
         "the compressed pixel data fails its checksum", false},
        {"a bit of the pixel data flipped, CRC made again", "painted.png", [&] {
             std::string f = png;
             f[idat.offset + 8 + idat.length / 2] ^= 0x04;
             recomputeCrc(f, idat);
             return f;
         }(),
         "", false},
        {"a bit of the pixel data flipped", "painted.png", [&] {
             std::string f = png;
             f[idat.offset + 8 + idat.length / 2] ^= 0x04;
             return f;
         }(),
         "chunk IDAT's CRC is wrong (at byte " + std::to_string(idat.offset) + ")", false},
        {"IHDR's CRC", "painted.png", [&] { std::string f = png; f[29] ^= 1; return f; }(),
         "chunk IHDR's CRC is wrong (at byte 8)", true},
        {"cut inside the pixel data", "painted.png", png.substr(0, idat.offset + 8 + idat.length / 2),
         "the file ends inside chunk IDAT at byte " + std::to_string(idat.offset), false},
        {"a tile's Adler-32 flipped", "grey.tif", [&] {
             std::string f = tiff;
             f[tile0 + count0 - 1] ^= 0x01;
             return f;
         }(),
         "tile 0's compressed data fails its checksum", false},
        // Found before a row is read: every byte of the file in one part.
        {"a tile longer than its stream", "grey.tif", [&] {
             std::string f = tiff;
             setTileValue(f, 325, 0, count0 + 50);
             return f;
         }(),
         "tile 0 and tile 1 overlap", true},
        {"a tile the file holds only 10 bytes of", "grey.tif", [&] {
             std::string f = tiff;
             setTileValue(f, 324, 1, f.size() - 10);
             return f;
         }(),
         "tile 1 holds 10 of " + std::to_string(count1) + " bytes", true},
        {"bytes after the end", "grey.tif", tiff + std::string(16, '\0'), "16 bytes follow the end of the picture", true},
        {"a short strip", "grey.tif", shortStripTiff(300, 20, pairsOf(false, "1/2"), 6000, 100), "a TIFF in strips" + ours,
         true},
        {"1-bit grey TIFF", "grey.tif", oneBitTiff(300, 20, pairsOf(false, "1/2")), "1-bit grey" + ours, true},
        {"1-bit grey PNG", "grey.png", pngOf(pngHeaderData(300, 20, 1, 0), pairsOf(false, "1/2"), {}, packedGreyRows(300, 20, 1)),
         "1-bit grey" + ours, true},
        {"4-bit grey PNG", "grey.png", pngOf(pngHeaderData(300, 20, 4, 0), pairsOf(false, "1/2"), {}, packedGreyRows(300, 20, 4)),
         "4-bit grey" + ours, true},
        {"16-bit grey PNG", "grey.png",
         pngOf(pngHeaderData(300, 20, 16, 0), pairsOf(false, "1/2"), {}, packedGreyRows(600, 20, 8)), "16-bit grey" + ours,
         true},
        {"a palette PNG", "painted.png",
         pngOf(pngHeaderData(300, 20, 8, 3), pairsOf(true, "1/2"), {pngChunk("PLTE", std::string(768, '\x40'))},
               packedGreyRows(300, 20, 8)),
         "a palette picture" + ours, true},
        {"an interlaced PNG", "painted.png",
         pngOf(pngHeaderData(300, 20, 8, 2, 1), pairsOf(true, "1/2"), {}, adam7Rows(colour)), "an interlaced PNG" + ours,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string part = file(std::string("damaged.") + (std::string(c.set).ends_with("png") ? "png" : "tif"));
        writeFile(part, c.bytes);
        const ChildEnd end = joinWith(c.set, part);
        if (c.problem.empty()) {
            EXPECT_EQ(end.exitStatus, 1) << end.standardError;
            EXPECT_NE(end.standardError.find("moravel-render: join: '" + part + "': "), std::string::npos)
                << end.standardError;
            EXPECT_TRUE(end.standardError.ends_with("; nothing written\n")) << end.standardError;
        } else {
            expectRefused(end, part, c.problem, c.inHeader, m_folder.path());
        }
        std::remove(part.c_str());
    }
}

TEST_F(HostileInputs, InputsThatAreNotFilesAreRefusedAtOnce)
{
    mkdir(file("folder").c_str(), 0700);
    // Nobody writes to this one: a plain open for reading would wait for a writer for as long as
    // none comes.
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(file("held fifo").c_str(), 0600), 0);
    // Reading from here would not end either, and through a link the name alone does not show that
    // it is a device.
    ASSERT_EQ(symlink("/dev/zero", file("zero").c_str()), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte is left out of the copy so that the zero from the initialisation still ends the
    // path.
    file("socket").copy(address.sun_path, sizeof address.sun_path - 1);
    // bind alone creates the socket's entry in the folder; no one has to listen on it.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A writer that keeps the FIFO open and never writes.
    const int writer = open(file("held fifo").c_str(), O_RDWR);
    // Opened for reading and writing, the FIFO does not wait for another process on Linux. A
    // reader could then open it, but would get neither data nor an end of file.
    ASSERT_GE(writer, 0);
    // Pages: a folder, /dev/zero, a FIFO, and one as large as a disc.
    mkdir(file("folder.html").c_str(), 0700);
    ASSERT_EQ(symlink("/dev/zero", file("zero.html").c_str()), 0);
    ASSERT_EQ(mkfifo(file("fifo.html").c_str(), 0600), 0);
    writeFile(file("endless.html"), "");
    // 2^40 bytes, all of them a hole, so the file takes up next to no space. It is far above the
    // limit of 1048576 bytes that the message names.
    ASSERT_EQ(truncate(file("endless.html").c_str(), off_t(1) << 40), 0);
    // A descriptor is resolved to the page of the same stem beside it. "lonely" has no page at
    // all, and the other four lead to the pages made above.
    for (const char *name : {"lonely", "folder", "zero", "fifo", "endless"})
        writeFile(file(std::string(name) + ".dzi"), "<Image/>");

    const struct {
        std::string name;
        std::string kind;
    } notFiles[] = {
        {file("folder"), "a directory, not a file"},
        {file("fifo"), "a FIFO, not a file"},
        {file("held fifo"), "a FIFO, not a file"},
        {"/dev/zero", "a character device, not a file"},
        {file("zero"), "a character device, not a file"},
        {file("socket"), "a socket, not a file"},
    };
    for (const auto &c : notFiles) {
        SCOPED_TRACE(c.name);
        // The same input is tried twice: as the second part of a join, which exits with 1, and as
        // the source of --from, which is an error in the arguments and exits with 2.
        expectRefused(joinWith("grey.png", c.name), c.name, c.kind, true, m_folder.path());
        const ChildEnd from = run({"--from", c.name, "--quiet", "-o", file("from.png")});
        EXPECT_EQ(from.exitStatus, 2) << from.standardError;
        EXPECT_EQ(from.standardError, "moravel-render: cannot read '" + c.name + "': " + c.kind
                                          + " (--from)\nTry 'moravel-render --help'.\n");
        EXPECT_EQ(fileContent(file("from.png")), "");
    }

    const std::string big = "larger than 1048576 bytes";
    const struct {
        const char *name;
        std::string problem;
    } pages[] = {
        {"folder.html", "a directory, not a file"},
        {"zero.html", "a character device, not a file"},
        {"fifo.html", "a FIFO, not a file"},
        {"endless.html", big},
        {"lonely.dzi", "its page '" + file("lonely.html") + "': No such file or directory"},
        {"folder.dzi", "its page '" + file("folder.html") + "': a directory, not a file"},
        {"zero.dzi", "its page '" + file("zero.html") + "': a character device, not a file"},
        {"fifo.dzi", "its page '" + file("fifo.html") + "': a FIFO, not a file"},
        {"endless.dzi", "its page '" + file("endless.html") + "': " + big},
    };
    for (const auto &c : pages) {
        SCOPED_TRACE(c.name);
        const ChildEnd from = run({"--from", file(c.name), "--quiet", "-o", file("from.png")});
        EXPECT_EQ(from.exitStatus, 2);
        // The whole of standard error is compared, so a further line would fail as well. For a
        // .dzi the message names the descriptor that was typed and, within the problem, the page
        // that could not be read.
        EXPECT_EQ(from.standardError, "moravel-render: cannot read '" + file(c.name) + "': " + c.problem
                                          + " (--from)\nTry 'moravel-render --help'.\n");
        EXPECT_EQ(fileContent(file("from.png")), "");
    }
    // Closed only now: without this descriptor "held fifo" would have no writer during the runs
    // above and would repeat the plain FIFO case.
    close(writer);
    close(listening);
}

TEST_F(HostileInputs, NamesAreNeverReadAsOptions)
{
    // A part with brackets in its name is the file of that name.
    writeFile(file("p[0].png"), bytesOf("part-1-grey.png"));
    const ChildEnd bracketed = joinWith("grey.png", file("p[0].png"));
    EXPECT_EQ(bracketed.exitStatus, 0) << bracketed.standardError;
    // The two parts together must give the same bytes as the picture rendered in one run.
    EXPECT_EQ(bytesOf("joined.png"), bytesOf("expected-grey.png"));
    // Removed so that the check for an empty joined.png further down cannot meet the result of
    // this join.
    std::remove(file("joined.png").c_str());

    // Not the file before the brackets: x is part 1, x[fail_on=none] part 0 again.
    writeFile(file("x"), bytesOf("part-1-grey.png"));
    writeFile(file("x[fail_on=none]"), bytesOf("part-0-grey.png"));
    // If the brackets were cut off as options, the join would get x, which is part 1, and succeed.
    // Reading the file as named gives part 0 twice, and the overlap in rows 0 to 19, the 20 rows
    // of that part, proves it.
    const ChildEnd options = joinWith("grey.png", file("x[fail_on=none]"));
    EXPECT_EQ(options.exitStatus, 1);
    EXPECT_NE(options.standardError.find("overlap in rows 0 to 19"), std::string::npos) << options.standardError;
    EXPECT_EQ(fileContent(file("joined.png")), "");

    writeFile(file("opt[0]"), bytesOf("whole-painted.png"));
    // The name has no extension either, so the parameters must come from what the file contains.
    const ChildEnd from = run({"--from", file("opt[0]"), "--quiet", "-o", file("from.png")});
    EXPECT_EQ(from.exitStatus, 0) << from.standardError;
    EXPECT_EQ(bytesOf("from.png"), bytesOf("expected-painted.png"));
}

TEST_F(HostileInputs, FromSaysWhatIsWrongWithTheFile)
{
    using namespace std::string_literals;
    // Starts from the pairs of the whole grey picture and replaces one value, so everything else
    // in the file is valid and the message can be about that pair alone.
    const auto withValue = [](const std::string &key, const std::string &value) {
        TextPairs pairs = pairsOf(false, nullptr);
        for (auto &[k, v] : pairs)
            if (k == key)
                v = value;
        return pairs;
    };
    const CraftedPixels grey = craftedPixels(300, 40, 1);
    const std::string png = bytesOf("whole-grey.png"), tiff = bytesOf("whole-grey.tif");
    const std::string damagedPairs = "has damaged moravel-render parameters: ";
    // A value is echoed in a form fit for a terminal: control bytes as \x and two digits, and a
    // long text cut after 60 characters, so the 100000 nines show as 60 and an ellipsis. The value
    // with a NUL would pass as a plain 60 if it were read as a C string. In the CRC case, byte 29
    // is the first of IHDR's CRC: 8 of signature, 4 of length, 4 of type and 13 of data come
    // before it.
    const struct {
        const char *name;
        const char *file;
        std::string bytes;
        std::string message;  // after "moravel-render: 'FILE' " or "moravel-render: cannot read 'FILE': "
        // True where the file could not be read as a picture, false where it could and its
        // parameters are at fault; the two have different wordings.
        bool unreadable;
    } cases[] = {
        {"a NUL inside a PNG's value", "nul.png", craftedPng(grey, {.text = withValue("moravel.iterations", "60\0junk"s)}),
         damagedPairs + "moravel.iterations is '60\\x00junk'", false},
        {"a NUL inside a TIFF's value", "nul.tif", craftedTiff(grey, {.text = withValue("moravel.iterations", "60\0junk"s)}),
         damagedPairs + "moravel.iterations is '60\\x00junk'", false},
        {"an escape sequence", "escape.png", craftedPng(grey, {.text = withValue("moravel.kind", "\x1b]0;owned\x07\x1b[2J")}),
         damagedPairs + "moravel.kind is '\\x1b]0;owned\\x07\\x1b[2J'", false},
        {"a long value", "long.png", craftedPng(grey, {.text = withValue("moravel.iterations", std::string(100000, '9'))}),
         damagedPairs + "moravel.iterations is '" + std::string(60, '9') + "\u2026'", false},
        {"IHDR's CRC", "crc.png", [&] { std::string f = png; f[29] ^= 1; return f; }(),
         "chunk IHDR's CRC is wrong (at byte 8)", true},
        {"a damaged BigTIFF header", "header.tif", [&] { std::string f = tiff; f[4] = 9; return f; }(),
         "its BigTIFF header is damaged", true},
        {"a directory beyond the end", "directory.tif", [&] {
             std::string f = tiff;
             // The offset fills bytes 8 to 15, low byte first, so this sets its highest byte and
             // adds 2^56. The expected number is therefore the lower seven bytes plus 2^56.
             f[15] = 1;  // 2^56 and more
             return f;
         }(),
         "its first directory's offset, " + std::to_string(littleEndian(tiff, 8, 7) + (std::uint64_t(1) << 56))
             + ", lies outside the file",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(c.file), c.bytes);
        const ChildEnd from = run({"--from", file(c.file), "--quiet", "-o", file("from.png")});
        EXPECT_EQ(from.exitStatus, 2);
        const std::string quoted = "'" + file(c.file) + "'";
        // Adds the opening to suit the case; the closing lines are the same for both.
        EXPECT_EQ(from.standardError, "moravel-render: " + (c.unreadable ? "cannot read " + quoted + ": " : quoted + " ")
                                          + c.message + " (--from)\nTry 'moravel-render --help'.\n");
        EXPECT_EQ(fileContent(file("from.png")), "");
    }

    // A page with other <meta> elements before the pairs, one across lines.
    std::string page = "<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\">\n<meta name=\"description\"\n"
                       "      content=\"A poster\">\n<meta property=\"og:title\" content=\"x\">\n";
    // The attributes are written with content before name, so a reader that counts on one fixed
    // order of them would miss the pairs.
    for (const auto &[key, value] : pairsOf(true, nullptr))
        page += "<meta content=\"" + value + "\" name=\"" + key + "\">\n";
    writeFile(file("edited.html"), page + "</head></html>\n");
    const ChildEnd edited = run({"--from", file("edited.html"), "--quiet", "-o", file("from.png")});
    EXPECT_EQ(edited.exitStatus, 0) << edited.standardError;
    EXPECT_EQ(bytesOf("from.png"), bytesOf("expected-painted.png"));
}

// One bit at `offset` flipped. In a PNG, the CRC of the chunk that holds it
// is made again, as for damage done before the file was written: only the
// zlib stream's checksum and the layout can tell.
std::string flipped(const std::string &file, std::size_t offset, bool png)
{
    std::string bytes = file;
    // The bit depends on the offset. With steps of 5 bytes the bits hit are 0, 5, 2, 7, 4, 1, 6, 3
    // and so on, so every position in a byte gets its turn.
    bytes[offset] = char(bytes[offset] ^ (1 << (offset % 8)));
    // The chunks are looked up in the intact file, because a flip in a length field would lead the
    // search astray. Only a hit in the type or the data gets a new CRC; a flipped length, CRC or
    // signature stays as it is.
    if (png)
        for (const Chunk &chunk : chunksOf(file))
            if (offset >= chunk.offset + 4 && offset < chunk.offset + 8 + chunk.length)
                recomputeCrc(bytes, chunk);
    return bytes;
}

// A sample of the flips the campaign of bench/part_bit_flips.sh makes: one
// bit at every 5th byte of a small real part of each format. Whatever is
// hit, the join either writes the very picture or refuses; it never ends
// by a signal, hangs, or writes a wrong picture.
TEST(HostileInputBitFlips, AFlippedBitNeverJoinsIntoAWrongPicture)
{
    TemporaryFolder folder;
    // Small on purpose: every fifth byte of the part costs a run of the binary.
    const std::vector<std::string> picture = {"--kind", "julia", "--size", "40x24", "--iterations", "50", "--quiet"};
    for (const std::string format : {"png", "tif"}) {
        SCOPED_TRACE(format);
        const auto name = [&](const std::string &stem) { return folder.file(stem + "." + format); };
        for (const char *part : {"0", "1", ""}) {
            std::vector<std::string> arguments = picture;
            if (*part)
                arguments.insert(arguments.end(), {"--part", std::string(part) + "/2"});
            arguments.insert(arguments.end(), {"-o", *part ? name("part-" + std::string(part)) : name("whole")});
            ASSERT_EQ(run(arguments).exitStatus, 0);
        }
        // The reference is itself a join, of the two intact parts, so a difference further down
        // can come from nothing but the flip.
        ASSERT_EQ(run({"join", "--quiet", "-o", folder.file("expected.png"), name("part-0"), name("part-1")}).exitStatus, 0);
        const std::string expected = fileContent(folder.file("expected.png"));
        const std::string part = fileContent(name("part-1"));
        int refused = 0, same = 0;
        for (std::size_t offset = 0; offset < part.size(); offset += 5) {
            writeFile(name("flipped"), flipped(part, offset, format == "png"));
            const ChildEnd end = run({"join", "--quiet", "-o", folder.file("joined.png"), name("part-0"), name("flipped")});
            ASSERT_TRUE(end.exited) << "offset " << offset << ": signal " << end.signal;
            // Success is allowed only with the very bytes of the intact join. Any other ending has
            // to be status 1 with nothing written.
            if (end.exitStatus == 0) {
                ASSERT_EQ(fileContent(folder.file("joined.png")), expected) << "offset " << offset;
                ++same;
            } else {
                ASSERT_EQ(end.exitStatus, 1) << "offset " << offset << ": " << end.standardError;
                ASSERT_TRUE(end.standardError.ends_with("nothing written\n")) << end.standardError;
                ASSERT_EQ(fileContent(folder.file("joined.png")), "") << "offset " << offset;
                ++refused;
            }
            // The next offset must not find this picture: a refused join is checked for an empty
            // joined.png.
            std::remove(folder.file("joined.png").c_str());
        }
        // Most flips are caught; a flip in what changes no pixel is harmless.
        EXPECT_GT(refused, same);
    }
}

// Ctrl-C while a join reads the headers of thousands of parts (the same
// part under 30000 names: the reading alone takes most of a second) ends
// the join by the signal, not by a list of their problems. The join is
// held still once it has opened a part, so that the signal comes while it
// reads them: it opens at most the one part it was about to open.
TEST(HostileInputSignals, ASignalEndsTheReadingOfThousandsOfHeaders)
{
    constexpr std::size_t kParts = 30000;
    TemporaryFolder folder;
    const std::string parts = folder.file("parts");
    ASSERT_EQ(mkdir(parts.c_str(), 0700), 0);
    const std::string first = parts + "/0.png";
    ASSERT_EQ(run({"--size", "40x24", "--part", "0/2", "--quiet", "-o", first}).exitStatus, 0);
    std::vector<std::string> arguments = {"join", "-o", folder.file("joined.png")};
    for (std::size_t k = 0; k < kParts; ++k) {
        const std::string name = parts + "/" + std::to_string(k) + ".png";
        ASSERT_TRUE(k == 0 || link(first.c_str(), name.c_str()) == 0);
        arguments.push_back(name);
    }
    OpenedNames opened(parts);
    RenderChild child(arguments);
    ASSERT_TRUE(opened.waitForAny());
    ASSERT_TRUE(holdStill(child.pid()));
    const std::size_t before = opened.names().size();
    ASSERT_EQ(kill(child.pid(), SIGINT), 0);
    letGo(child.pid());
    const ChildEnd end = child.wait(kPatience);
    EXPECT_EQ(end.signal, SIGINT) << end.standardError.substr(0, 300);
    EXPECT_EQ(fileContent(folder.file("joined.png")), "");
    if (before == kParts) {
        // Held still only after every header was read (a machine loaded
        // beyond reason): the problems are listed, and the signal ends it.
        EXPECT_TRUE(end.standardError.ends_with("moravel-render: interrupted, no file written\n")) << end.standardError;
        return;
    }
    EXPECT_EQ(end.standardError, "moravel-render: interrupted, no file written\n");
    EXPECT_FALSE(opened.overflowed());
    EXPECT_LE(opened.names().size(), before + 1) << "headers read after the signal";
}

} // namespace
} // namespace moravel::test
