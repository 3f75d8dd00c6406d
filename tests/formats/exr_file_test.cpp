// OpenEXR files of escape counts: what the writer writes through the
// OpenEXR library is, byte for byte, the layout the test makes by itself
// (tests/support/crafted_exr.h), for any thread count; the library's own
// reader reads back the counts, moduli, windows and text pairs; our strict
// reader reads our layout and refuses, saying what is wrong, every other
// file and every damage - a table of them, and every single bit flipped in
// a real file.

#include "formats/exr_writer.h"
#include "files/output_file.h"
#include "formats/picture_formats.h"
#include "tests/formats/picture_files_fixture.h"
#include "tests/support/crafted_exr.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace moravel {
namespace {

using test::CountPixels;
using test::craftedCounts;
using test::craftedExr;
using test::ExrAttribute;
using test::ExrRecipe;

using ExrFiles = test::PictureFilesTest;

// Reads the whole file in binary mode, so no byte is translated and NUL bytes are kept. A file
// that cannot be opened comes back as an empty string, which a comparison of sizes with the
// expected layout then shows.
std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the pairs in the order given and keeps duplicates, since the writer's refusal of a pair
// given twice is tested through this conversion.
std::vector<TextEntry> entriesOf(const test::TextPairs &pairs)
{
    std::vector<TextEntry> entries;
    for (const auto &[key, value] : pairs)
        entries.push_back({key, value});
    return entries;
}

// Describes to the writer the same picture that craftedExr lays out from the recipe, so the two
// results can be compared. Text order, firstRow and wholeHeight pass through unchanged; a recipe
// that sets no wholeHeight stands for a whole picture.
PictureInfo infoOf(const CountPixels &pixels, const ExrRecipe &recipe)
{
    return {pixels.width, pixels.height, PixelLayout::Counts, entriesOf(recipe.text), recipe.firstRow,
            recipe.wholeHeight};
}

// The pixels through our writer into path.
void writeCounts(const std::string &path, const CountPixels &pixels, const PictureInfo &info, int threads)
{
    // The steps depend on their order: target() is taken from the opened file, finish() follows
    // the last row, and the writer is destroyed before commit(), so nothing that still writes to
    // the target is alive when the file is committed. When a step throws, commit() is not reached.
    OutputFile file(path);
    file.open();
    auto writer = makeRowWriter(PictureFormat::Exr, info, file.target(), threads);
    std::vector<std::uint8_t> row(CountRow::bytes(pixels.width));
    for (std::int64_t y = 0; y < pixels.height; ++y) {
        // Counts and moduli are stored row after row without padding, so row y starts at pixel y *
        // width: row 2 of a picture 5 wide starts at index 10 in both vectors.
        const std::size_t at = std::size_t(y * pixels.width);
        CountRow::pack(pixels.counts.data() + at, pixels.moduli.data() + at, pixels.width, row.data());
        writer->writeRow(row.data());
    }
    writer->finish();
    writer.reset();
    file.commit();
}

// Moduli are compared by their bits because float equality is too loose and too strict at once:
// -0.0 equals 0.0 although the bits differ, and a NaN does not equal itself although the bits are
// the same.
std::vector<std::uint32_t> bitsOf(const std::vector<float> &moduli)
{
    std::vector<std::uint32_t> bits;
    for (const float modulus : moduli)
        bits.push_back(std::bit_cast<std::uint32_t>(modulus));
    return bits;
}

// Every row of the file through our reader.
CountPixels readCounts(PictureReader &reader)
{
    // The size comes from the reader, not from the expected picture, so a file that claims another
    // size gives vectors that compare unequal. The rows come one after another, so the reader must
    // still stand at its first row. A PictureReadError from any row passes to the caller, which
    // the bit flip test relies on.
    CountPixels read{reader.width(), reader.height(), {}, {}};
    // Both vectors get their full size before the loop, because each row is read through a raw
    // pointer into them.
    read.counts.resize(std::size_t(reader.width() * reader.height()));
    read.moduli.resize(read.counts.size());
    for (std::int64_t y = 0; y < reader.height(); ++y)
        reader.readCounts(read.counts.data() + y * reader.width(), read.moduli.data() + y * reader.width());
    return read;
}

// The cases of the layout: one pixel, a block of exactly 16 rows, blocks
// of one row at the end, a part of a taller picture, text pairs of every
// kind a value may hold, and a width whose blocks deflate cannot shrink.
struct LayoutCase {
    // Shown through SCOPED_TRACE when a check of this case fails.
    const char *name;
    CountPixels pixels;
    ExrRecipe recipe;
};

std::vector<LayoutCase> layoutCases()
{
    // The pairs are deliberately not in name order, so the reading test has to sort them before it
    // compares. The value of Zeta is built with an explicit length of 10 because it holds a NUL:
    // from the bare literal the string would stop after "with".
    const test::TextPairs text{{"moravel.version", "1"}, {"moravel.view", "-2 1 -1.5 1.5"}, {"a", ""},
                               {"Zeta", std::string("with\0nul\n\xff", 10)}};
    // Blocks are counted from the first row of the part, not of the whole picture: rows 37 to 56
    // make one block of 37 to 52 and one of 53 to 56. In the same way 33 rows split into 16, 16
    // and 1, and 70 rows into four blocks of 16 and one of 6. An empty recipe has no text and
    // describes a whole picture.
    return {
        {"1x1, stored as it is", craftedCounts(1, 1), {}},
        {"3x16, one whole block", craftedCounts(3, 16), {.text = text}},
        {"5x33, a last block of one row", craftedCounts(5, 33), {.text = text}},
        {"a part: rows 37 to 56 of 100", craftedCounts(40, 20), {.text = text, .firstRow = 37, .wholeHeight = 100}},
        {"the last row of a picture", craftedCounts(7, 1), {.firstRow = 99, .wholeHeight = 100}},
        {"300x70", craftedCounts(300, 70), {.text = text}},
    };
}

// Each case is written with three thread settings to the same file name and compared every time
// with one crafted string, so a block that came out in another place or compressed differently
// under threads would show as a difference.
TEST_F(ExrFiles, TheWriterWritesTheLayoutByteForByteOnAnyThreads)
{
    for (const LayoutCase &c : layoutCases()) {
        SCOPED_TRACE(c.name);
        const std::string expected = craftedExr(c.pixels, c.recipe);
        for (const int threads : {1, 3, 0}) {
            writeCounts(file("counts.exr"), c.pixels, infoOf(c.pixels, c.recipe), threads);
            const std::string written = contentOf(file("counts.exr"));
            EXPECT_EQ(written.size(), expected.size()) << threads << " threads";
            // Compared as a plain bool, so a mismatch does not print two binary files into the
            // log; the size check before it gives the first hint of where they differ.
            EXPECT_TRUE(written == expected) << threads << " threads";
        }
    }
}

// The file comes from craftedExr and not from our writer, so an error shared by writer and reader
// cannot cancel itself out here.
TEST_F(ExrFiles, OurReaderReadsTheLayout)
{
    for (const LayoutCase &c : layoutCases()) {
        SCOPED_TRACE(c.name);
        const auto reader = openPictureReader(write("counts.exr", craftedExr(c.pixels, c.recipe)));
        EXPECT_EQ(reader->width(), c.pixels.width);
        EXPECT_EQ(reader->height(), c.pixels.height);
        EXPECT_EQ(reader->layout(), PixelLayout::Counts);
        // A recipe without a wholeHeight is the whole picture, so 5x33 must be placed at row 0 of
        // 33, while the part of 20 rows must be placed at row 37 of 100.
        const std::int64_t whole = c.recipe.wholeHeight > 0 ? c.recipe.wholeHeight : c.pixels.height;
        // The parentheses around the Placement keep the comma inside its braces from splitting the
        // macro's arguments.
        EXPECT_EQ(reader->placement(), (PictureReader::Placement{c.recipe.firstRow, whole}));
        // OpenEXR keeps its attributes in the order of their names.
        std::vector<TextEntry> text = entriesOf(c.recipe.text);
        // The comparison is by bytes, so capitals come first: Zeta, a, moravel.version,
        // moravel.view.
        std::sort(text.begin(), text.end(), [](const TextEntry &a, const TextEntry &b) { return a.key < b.key; });
        EXPECT_EQ(reader->text(), text);
        const CountPixels read = readCounts(*reader);
        EXPECT_EQ(read.counts, c.pixels.counts);
        EXPECT_EQ(bitsOf(read.moduli), bitsOf(c.pixels.moduli));
        std::vector<std::uint8_t> row(CountRow::bytes(c.pixels.width));
        // Escape counts come out through readCounts alone; readRow must throw for such a file even
        // when the buffer has room for a packed row.
        EXPECT_THROW(reader->readRow(row.data()), PictureReadError);
    }
}

// Neither the crafted layout nor our reader takes part here: the library judges the written file,
// so a misunderstanding of the format that our own code shares would be found.
TEST_F(ExrFiles, OpenExrsOwnReaderReadsWhatWeWrite)
{
    for (const LayoutCase &c : layoutCases()) {
        SCOPED_TRACE(c.name);
        writeCounts(file("counts.exr"), c.pixels, infoOf(c.pixels, c.recipe), 0);
        Imf::InputFile in(file("counts.exr").c_str());
        const Imf::Header &header = in.header();
        const Imath::Box2i data = header.dataWindow(), display = header.displayWindow();
        // OpenEXR windows include their last pixel, hence the "- 1" below. For the part of 20 rows
        // the display window runs over rows 0 to 99 and the data window over rows 37 to 56.
        const std::int64_t whole = c.recipe.wholeHeight > 0 ? c.recipe.wholeHeight : c.pixels.height;
        EXPECT_EQ(display.min.x, 0);
        EXPECT_EQ(display.min.y, 0);
        EXPECT_EQ(display.max.x, c.pixels.width - 1);
        EXPECT_EQ(display.max.y, whole - 1);
        EXPECT_EQ(data.min.x, 0);
        EXPECT_EQ(data.max.x, c.pixels.width - 1);
        EXPECT_EQ(data.min.y, c.recipe.firstRow);
        EXPECT_EQ(data.max.y, c.recipe.firstRow + c.pixels.height - 1);
        EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
        EXPECT_EQ(header.channels().findChannel("N")->type, Imf::UINT);
        EXPECT_EQ(header.channels().findChannel("Z2")->type, Imf::FLOAT);
        for (const auto &[key, value] : c.recipe.text) {
            const auto *attribute = header.findTypedAttribute<Imf::StringAttribute>(key);
            // The lookup gives null when the attribute is absent or has another type, so this must
            // be an ASSERT: the next line dereferences the pointer.
            ASSERT_NE(attribute, nullptr) << key;
            EXPECT_EQ(attribute->value(), value) << key;
        }

        CountPixels read{c.pixels.width, c.pixels.height, {}, {}};
        read.counts.resize(std::size_t(c.pixels.width * c.pixels.height));
        read.moduli.resize(read.counts.size());
        // The library's frame buffer is addressed by the data window's coordinates.
        Imf::FrameBuffer frame;
        // Slice::Make takes the address of the window's first pixel and shifts it so that absolute
        // coordinates land in the vector. For the part that is 40 wide and starts at row 37, the
        // row stride is 160 bytes and the shift is 37 * 160 = 5920 bytes. Without it, row 37 would
        // be stored 5920 bytes too far on.
        frame.insert("N", Imf::Slice::Make(Imf::UINT, read.counts.data(), data, 4, std::size_t(c.pixels.width) * 4));
        frame.insert("Z2", Imf::Slice::Make(Imf::FLOAT, read.moduli.data(), data, 4, std::size_t(c.pixels.width) * 4));
        in.setFrameBuffer(frame);
        // The rows are named by their absolute numbers, 37 to 56 for the part, not from 0.
        in.readPixels(data.min.y, data.max.y);
        EXPECT_EQ(read.counts, c.pixels.counts);
        EXPECT_EQ(bitsOf(read.moduli), bitsOf(c.pixels.moduli));
    }
}

TEST_F(ExrFiles, TheWriterRefusesTextThatCannotBeAnAttribute)
{
    const CountPixels pixels = craftedCounts(4, 4);
    // Each problem is the exact message. The NUL in a key is expected as the four visible
    // characters \x00, so the message stays readable, and the same key twice is refused even when
    // both values agree.
    const struct {
        test::TextPairs text;
        std::string problem;
    } cases[] = {
        {{{"", "x"}}, "the text pair '' cannot be kept: an attribute's name is not empty"},
        {{{std::string(32, 'k'), "x"}},
         "the text pair '" + std::string(32, 'k') + "' cannot be kept: an attribute's name has at most 31 bytes"},
        {{{std::string("a\0b", 3), "x"}}, "the text pair 'a\\x00b' cannot be kept: an attribute's name holds no NUL"},
        {{{"channels", "N"}},
         "the text pair 'channels' cannot be kept: the file's own attribute channels has that name"},
        {{{"moravel.kind", "julia"}, {"moravel.kind", "julia"}}, "the text pair 'moravel.kind' is given twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        OutputFile out(file("bad.exr"));
        out.open();
        // The refusal must come from creating the writer, before any row is handed over; the
        // pixels serve only for their width and height. ADD_FAILURE lets the remaining cases run,
        // and an exception of another type leaves the loop and fails the test.
        try {
            makeRowWriter(PictureFormat::Exr, infoOf(pixels, {.text = c.text}), out.target(), 1);
            ADD_FAILURE() << "written";
        } catch (const PictureWriteError &error) {
            EXPECT_EQ(std::string(error.what()), c.problem);
        }
    }
    // A key of 31 bytes is the longest that is kept.
    EXPECT_NO_THROW(writeCounts(file("long.exr"), pixels, infoOf(pixels, {.text = {{std::string(31, 'k'), "x"}}}), 1));
}

TEST_F(ExrFiles, CountsGoIntoAnOpenExrFileAndNowhereElse)
{
    OutputFile out(file("x.out"));
    out.open();
    // Gives the message of the refusal, or "written" when there was none, so that a missing
    // refusal shows up as a text mismatch in the checks below. One opened file serves all the
    // calls, since each is expected to be refused and nothing is committed.
    const auto problem = [&](PictureFormat format, PixelLayout layout) -> std::string {
        try {
            makeRowWriter(format, {4, 4, layout, {}}, out.target(), 1);
            return "written";
        } catch (const PictureWriteError &error) {
            return error.what();
        }
    };
    EXPECT_EQ(problem(PictureFormat::Png, PixelLayout::Counts), "a .png file holds grey levels or colours, not escape counts");
    EXPECT_EQ(problem(PictureFormat::Bmp, PixelLayout::Counts), "a .bmp file holds grey levels or colours, not escape counts");
    EXPECT_EQ(problem(PictureFormat::Exr, PixelLayout::Grey), "an OpenEXR file holds escape counts, not grey levels or colours");
    std::vector<std::uint8_t> bytes;
    // The writer into memory has to refuse the same combination as the writer into a file.
    EXPECT_THROW(makeMemoryWriter(PictureFormat::Png, {4, 4, PixelLayout::Counts, {}}, bytes), PictureWriteError);
}

TEST_F(ExrFiles, TheTemporaryRoomOfADeviceIsTheLargestFileThePictureMakes)
{
    // Rows of random bits, which deflate cannot shrink: every block is stored
    // as it is, the largest file of that size.
    std::mt19937 random(3);
    // 50 rows make blocks of 16, 16, 16 and 2 rows, so the estimate also has to be right for a
    // short last block. The pixels alone take 301 * 50 * 8 = 120400 bytes. The generator has a
    // fixed seed, so every run makes the same file.
    CountPixels pixels{301, 50, {}, {}};
    for (std::int64_t i = 0; i < 301 * 50; ++i) {
        // The mask clears the top bit, which keeps the count at or below 2^31 - 1, the largest one
        // the reader accepts. The moduli need no such limit, as they are stored as bare bits here
        // and may be NaN.
        pixels.counts.push_back(random() & 0x7fffffff);
        pixels.moduli.push_back(std::bit_cast<float>(std::uint32_t(random())));
    }
    const PictureInfo info{301, 50, PixelLayout::Counts, {{"moravel.version", "1"}}, 0, 0};
    writeCounts(file("random.exr"), pixels, info, 1);
    const std::uint64_t size = contentOf(file("random.exr")).size();
    const TemporaryFiles direct = temporaryFiles(PictureFormat::Exr, info, true);
    // The room must never be less than the real file, or the space could run out during writing;
    // the second bound keeps the estimate from growing more than 8192 bytes beyond it.
    EXPECT_GE(direct.total, size);
    EXPECT_LE(direct.total, size + 8192);
    // The total is made up by a single file, so the largest file is the total.
    EXPECT_EQ(direct.largest, direct.total);
    // With false as the last argument the same picture needs no temporary room at all.
    EXPECT_EQ(temporaryFiles(PictureFormat::Exr, info, false).total, 0u);
}

TEST(ExrCompressionThreads, AreAsManyAsTheWidthLeavesRoomFor)
{
    // A block of 16 rows of 8 bytes a pixel held five times; two blocks a thread.
    const std::int64_t widthOfFourThreads = std::int64_t(kExrBufferRoom / (16 * 8 * 5 * 8));
    // The width leaves room for more, so the number asked for is the limit. In the next two checks
    // the width is the limit: the last 8 in the divisor above is four threads of two blocks, so
    // each column costs 16 * 8 * 5 * 8 = 5120 bytes. The division rounds down, so four threads
    // just fit at that width, and one more column takes the room of the fourth.
    EXPECT_EQ(exrCompressionThreads(1000, 6), 6);
    EXPECT_EQ(exrCompressionThreads(widthOfFourThreads, 15), 4);
    EXPECT_EQ(exrCompressionThreads(widthOfFourThreads + 1, 15), 3);
    EXPECT_EQ(exrCompressionThreads(1'000'000, 15), 0);  // one block, on the writing thread
}

// --- What the reader refuses ---

// The attributes with one of them replaced (or added, or removed when the value is null).
std::function<void(std::vector<ExrAttribute> &)> withAttribute(const std::string &name, const std::string &type,
                                                               const char *value, std::size_t size = 0)
{
    // The capture copies the pointer and not the text behind it, so the characters must live until
    // the edit runs. A c_str() of a temporary is fine only while craftedExr runs the edit within
    // the same full expression, as in the table below.
    return [=](std::vector<ExrAttribute> &attributes) {
        const auto found = std::find_if(attributes.begin(), attributes.end(),
                                        [&](const ExrAttribute &a) { return a.name == name; });
        // Only a null pointer removes the attribute, and the name must then be in the list, since
        // the iterator is erased without a check. An empty string is a value, of zero bytes.
        if (!value) {
            attributes.erase(found);
            return;
        }
        // A size of 0 means the value ends at its first NUL, so binary values must give their
        // size: "\0" with 1 is one zero byte, but without it would be empty.
        const ExrAttribute replacement{name, type, std::string(value, size ? size : std::strlen(value))};
        // A replacement keeps its place. A new attribute goes where its name sorts, because the
        // reader also refuses attributes out of order, and that refusal could hide the one a case
        // is about.
        if (found != attributes.end())
            *found = replacement;
        else
            attributes.insert(std::upper_bound(attributes.begin(), attributes.end(), replacement,
                                               [](const ExrAttribute &a, const ExrAttribute &b) { return a.name < b.name; }),
                              replacement);
    };
}

// The lowest byte comes first, whatever the machine's own order: 0x80000000 becomes 00 00 00 80.
std::string littleEndian32(std::uint32_t value) { return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)}; }

TEST_F(ExrFiles, FilesOfOtherLayoutsOrDamagedAreRefusedSayingWhy)
{
    // A whole block holds 16 rows of 9 pixels of 8 bytes, 1152 bytes, which is the number in the
    // messages about blocks 0 and 1; the last block holds 8 * 9 * 8 = 576. Blocks start at rows 0,
    // 16 and 32, and each begins with its row number, lowest byte first, which is why setting one
    // byte of block 1 to 17 moves it to another row.
    const CountPixels pixels = craftedCounts(9, 40);  // three blocks, the last of 8 rows
    const test::TextPairs text{{"moravel.version", "1"}};
    // Every variant gets the same text, so it differs from the good file only in what its recipe
    // changes.
    const auto exr = [&](ExrRecipe recipe) {
        recipe.text = text;
        return craftedExr(pixels, recipe);
    };
    const std::string good = exr({});
    const auto cut = [&](std::size_t size) { return good.substr(0, size); };
    // Ends the messages about files that may well be sound OpenEXR of another kind; messages about
    // damage do without it.
    const std::string notOurs = " is not a picture moravel-render writes";
    // The header's end: after the magic, the version and the attributes.
    const std::size_t headerEnd = good.find(std::string("screenWindowWidth\0float\0", 24)) + 24 + 4 + 4 + 1;
    // The table after the header has one offset of 8 bytes for each of the three blocks, so block
    // 0 starts 24 bytes after the header's end.
    const std::size_t firstBlock = headerEnd + 3 * 8;
    // A single pixel does not shrink, so the file's last 8 bytes are the bare count and modulus, 4
    // bytes each, and the count can be overwritten in place. In a compressed block the same change
    // would break the stream or its checksum first.
    std::string countTooLarge = craftedExr(craftedCounts(1, 1), {});  // a block stored as it is
    countTooLarge.replace(countTooLarge.size() - 8, 4, littleEndian32(0x80000000u));

    // Each row gives a name, the file, the start of the expected message and whether the refusal
    // must come while opening. Faults of the header, and a file that ends in the table of offsets,
    // are found at opening; a wrong offset or a damaged block only when the rows are read.
    // Attribute values are raw bytes, lowest first: "\0\0\0\x40" is the float 2, "\0\0\x80\x3f" is
    // 1, and "\12" is octal for 10.
    const std::vector<test::RefusedFile> files = {
        {"another version", exr({.version = 1}), "OpenEXR version 1 is not OpenEXR's", true},
        {"tiled", exr({.version = 2 | 0x200}), "a tiled OpenEXR" + notOurs, true},
        {"long names", exr({.version = 2 | 0x400}), "an OpenEXR with long names" + notOurs, true},
        {"deep", exr({.version = 2 | 0x800}), "a deep OpenEXR" + notOurs, true},
        {"multi-part", exr({.version = 2 | 0x1000}), "a multi-part OpenEXR" + notOurs, true},
        {"unknown flags", exr({.version = 2 | 0x10000}), "its version field has the unknown flags 65536", true},
        {"other channels", exr({.editAttributes = withAttribute("channels", "chlist",
                                                                "R\0\1\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0\0", 19)}),
         "an OpenEXR of the channels 'R' (not N, UINT, and Z2, FLOAT, in full)" + notOurs, true},
        {"channels of halves", exr({.editAttributes = [](std::vector<ExrAttribute> &a) { a[0].value[2] = 1; }}),
         "an OpenEXR of the channels 'N', 'Z2' (not N, UINT, and Z2, FLOAT, in full)" + notOurs, true},
        {"a damaged channel list", exr({.editAttributes = withAttribute("channels", "chlist", "N\0\1\0", 4)}),
         "its list of channels is damaged", true},
        {"channels of another type", exr({.editAttributes = withAttribute("channels", "string", "N")}),
         "its attribute 'channels' is of the type 'string', not 'chlist'", true},
        {"PIZ", exr({.editAttributes = withAttribute("compression", "compression", "\4", 1)}),
         "an OpenEXR of PIZ compression" + notOurs, true},
        {"no compression", exr({.editAttributes = withAttribute("compression", "compression", "\0", 1)}),
         "an OpenEXR of no compression" + notOurs, true},
        {"compression 10", exr({.editAttributes = withAttribute("compression", "compression", "\12", 1)}),
         "compression 10 is not OpenEXR's", true},
        {"rows from the bottom", exr({.editAttributes = withAttribute("lineOrder", "lineOrder", "\1", 1)}),
         "an OpenEXR whose rows are not stored from the top" + notOurs, true},
        {"line order 3", exr({.editAttributes = withAttribute("lineOrder", "lineOrder", "\3", 1)}),
         "line order 3 is not OpenEXR's", true},
        {"an aspect of 2", exr({.editAttributes = withAttribute("pixelAspectRatio", "float", "\0\0\0\x40", 4)}),
         "an OpenEXR whose pixelAspectRatio is not 1" + notOurs, true},
        {"a screen window elsewhere",
         exr({.editAttributes = withAttribute("screenWindowCenter", "v2f", "\0\0\x80\x3f\0\0\0\0", 8)}),
         "an OpenEXR whose screenWindowCenter is not 0, 0" + notOurs, true},
        {"a window of 12 bytes", exr({.editAttributes = withAttribute("dataWindow", "box2i", "\0\0\0\0\0\0\0\0\0\0\0\0", 12)}),
         "its attribute 'dataWindow' holds 12 bytes, not 16", true},
        {"a window of another type", exr({.editAttributes = withAttribute("displayWindow", "box2f", "", 0)}),
         "its attribute 'displayWindow' is of the type 'box2f', not 'box2i'", true},
        {"a display window from 1", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             withAttribute("displayWindow", "box2i", "")(a);
             // The arguments of exrBox are first column, first row, last column and last row, so
             // the good file's window of 9x40 pixels is 0, 0, 8, 39.
             for (ExrAttribute &attribute : a)
                 if (attribute.name == "displayWindow")
                     attribute.value = test::exrBox(1, 0, 8, 39);
         }}),
         "an OpenEXR whose display window does not start at 0, 0" + notOurs, true},
        {"columns left out", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             // A part may leave out rows but not columns: this data window covers columns 1 to 8
             // of a display window that still spans 0 to 8.
             for (ExrAttribute &attribute : a)
                 if (attribute.name == "dataWindow")
                     attribute.value = test::exrBox(1, 0, 8, 39);
         }}),
         "an OpenEXR whose data window is not whole rows of its display window" + notOurs, true},
        {"rows below the picture", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             // The last row is included, so 40 is one row below the display window, whose last row
             // is 39.
             for (ExrAttribute &attribute : a)
                 if (attribute.name == "dataWindow")
                     attribute.value = test::exrBox(0, 0, 8, 40);
         }}),
         "an OpenEXR whose data window is not whole rows of its display window" + notOurs, true},
        {"too wide", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             // Columns 0 to 1000000 are 1000001, one more than the limit. Both windows are widened
             // together, so the file is not refused for windows that disagree.
             for (ExrAttribute &attribute : a)
                 if (attribute.name == "displayWindow" || attribute.name == "dataWindow")
                     attribute.value = test::exrBox(0, 0, 1'000'000, 39);
         }}),
         "a picture of 1000001x40 pixels is larger than moravel-render writes (1 to 1000000 pixels a side)", true},
        {"an empty display window", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             // A last column of -1 with a first column of 0 gives a width of -1 - 0 + 1 = 0.
             for (ExrAttribute &attribute : a)
                 if (attribute.name == "displayWindow")
                     attribute.value = test::exrBox(0, 0, -1, 39);
         }}),
         "its display window is empty", true},
        {"no line order", exr({.editAttributes = withAttribute("lineOrder", "", nullptr)}),
         "its header lacks the attribute 'lineOrder'", true},
        {"an int attribute", exr({.editAttributes = withAttribute("frame", "int", "\1\0\0\0", 4)}),
         "an OpenEXR with the 'int' attribute 'frame'" + notOurs, true},
        {"attributes out of order", exr({.editAttributes = [](std::vector<ExrAttribute> &a) { std::swap(a[0], a[1]); }}),
         "an OpenEXR whose attributes are out of order ('channels' after 'compression')" + notOurs, true},
        {"an attribute twice", exr({.editAttributes = [](std::vector<ExrAttribute> &a) { a.insert(a.begin(), a[0]); }}),
         "attribute 'channels' is given twice", true},
        {"a name of 32 bytes", exr({.editAttributes = withAttribute(std::string(32, 'x'), "string", "v")}),
         "the name of an attribute at byte " + std::to_string(good.find("screenWindowWidth") + 32) + " is longer than 31 bytes", true},
        {"an attribute without a type", exr({.editAttributes = withAttribute("x", "", "v")}),
         "attribute 'x' has no type", true},
        {"an attribute of 2 MiB", exr({.editAttributes = [](std::vector<ExrAttribute> &a) {
             // The last attribute claims 2 * 1048576 = 2097152 bytes, and the message names that
             // claim. In the next case the value alone takes 1048576 bytes, exactly the limit of
             // the header, and the other attributes carry it over.
             a.back().value = std::string(2 << 20, 'v');
         }}),
         "attribute 'screenWindowWidth' claims 2097152 bytes", true},
        {"a header of 1 MiB", exr({.editAttributes = withAttribute("x", "string", std::string(1 << 20, 'v').c_str())}),
         "its header is longer than 1048576 bytes", true},
        {"cut in the header", cut(100), "the file ends inside its header, at byte 100", true},
        {"cut before the header's end", cut(headerEnd - 1),
         "the file ends inside its header, at byte " + std::to_string(headerEnd - 1), true},
        {"cut in the table", cut(headerEnd + 20), "the file ends inside its table of offsets, at byte "
                                                     + std::to_string(headerEnd + 20), true},
        {"cut before the first block", cut(firstBlock), "the file ends before block 0, at byte " + std::to_string(firstBlock), false},
        {"cut in a block", cut(good.size() - 10), "block 2 holds ", false},
        {"a byte after the last block", good + '\0', "1 bytes follow its last block", false},
        {"a table that misplaces a block", exr({.editOffsets = [](std::vector<std::uint64_t> &o) { o[1] += 1; }}),
         "the table of offsets puts block 1 at byte ", false},
        {"blocks in another order", exr({.editOffsets = [](std::vector<std::uint64_t> &o) { std::swap(o[1], o[2]); },
                                         .editBlocks = [](std::vector<std::string> &b) { std::swap(b[1], b[2]); }}),
         "the table of offsets puts block 1 at byte ", false},
        {"a block of another row", exr({.editBlocks = [](std::vector<std::string> &b) { b[1][0] = 17; }}),
         "block 1 says it starts at row 17, not 16", false},
        {"an empty block", exr({.editBlock = [](std::size_t i, std::string &d) { if (i == 1) d.clear(); }}),
         "block 1 claims 0 bytes for its 1152 bytes of rows", false},
        {"a block longer than its rows", exr({.editBlock = [](std::size_t i, std::string &d) { if (i == 1) d.resize(1153, 'x'); }}),
         "block 1 claims 1153 bytes for its 1152 bytes of rows", false},
        {"a checksum flipped", exr({.editBlock = [](std::size_t i, std::string &d) { if (i == 2) d.back() ^= 1; }}),
         "block 2's compressed data fails its checksum", false},
        {"a stream cut short", exr({.editBlock = [](std::size_t i, std::string &d) { if (i == 0) d.resize(d.size() - 6); }}),
         "block 0's compressed data is cut short", false},
        {"a block of fewer rows", exr({.editBlock = [&](std::size_t i, std::string &d) {
             // The stream is complete and its checksum holds, so only the length of what it
             // decodes to, 1000 bytes where the rows need 1152, gives it away.
             if (i == 0)
                 d = test::zlibStream(std::string(1000, '\x80'), 4);
         }}),
         "block 0 decodes to 1000 of 1152 bytes", false},
        {"a count beyond 2^31 - 1", countTooLarge, "the count 2147483648 of pixel 0 of row 0 is more than 2^31 - 1", false},
    };
    for (const test::RefusedFile &c : files) {
        SCOPED_TRACE(c.name);
        const test::Refusal refusal = test::refusalOf(write("refused.exr", c.file));
        // Only the start is compared, so a case can leave off the part of a message that depends
        // on compressed sizes, as in "block 2 holds ". The actual message is printed on failure.
        EXPECT_TRUE(refusal.problem.starts_with(c.problem)) << refusal.problem;
        EXPECT_EQ(refusal.opened, !c.atOpen);
    }
    // The undamaged file goes through the same helper and must be read to the end; otherwise the
    // refusals above could come from a fault common to all the files.
    EXPECT_EQ(test::refusalOf(write("good.exr", good)).problem, "read");
}

// One bit flipped at each place of a real part of two blocks: the reader
// refuses the file, or reads the very rows. What it cannot see is in the
// header alone - a text pair's value, or the whole picture's height - and
// the join compares those with the part's parameters and the other parts.
TEST_F(ExrFiles, NoSingleBitFlipChangesTheRowsUnseen)
{
    // 21 rows make a block of 16 and one of 5. The picture is the middle third of 63 rows, rows 21
    // to 41, so flips also reach a data window that does not start at row 0.
    const CountPixels pixels = craftedCounts(12, 21);
    const PictureInfo info{12, 21, PixelLayout::Counts, {{"moravel.version", "1"}, {"moravel.part", "1/3"}}, 21, 63};
    writeCounts(file("part.exr"), pixels, info, 1);
    const std::string original = contentOf(file("part.exr"));
    int refused = 0, same = 0, headerOnly = 0;
    for (std::size_t at = 0; at < original.size(); ++at) {
        std::string flipped = original;
        // Each byte is changed once, in a bit that moves along with the position: bit 0 in byte 0,
        // bit 7 in byte 7, bit 1 in byte 9.
        flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
        try {
            // Opening and reading are in the same try, so a refusal counts whether the header or a
            // block gives it. An exception other than PictureReadError is not caught and fails the
            // test.
            const auto reader = openPictureReader(write("flipped.exr", flipped));
            const CountPixels read = readCounts(*reader);
            // A file that is accepted must give the original size, counts and moduli. These are
            // ASSERTs, so the first flip that changes the picture unnoticed ends the test and
            // names its byte.
            ASSERT_EQ(reader->width(), 12) << "byte " << at;
            ASSERT_EQ(reader->height(), 21) << "byte " << at;
            ASSERT_EQ(read.counts, pixels.counts) << "byte " << at;
            ASSERT_EQ(bitsOf(read.moduli), bitsOf(pixels.moduli)) << "byte " << at;
            const bool sameHeader = reader->text() == info.text
                                    && reader->placement() == PictureReader::Placement{21, 63};
            (sameHeader ? same : headerOnly) += 1;
        } catch (const PictureReadError &) {
            ++refused;
        }
    }
    // The tallies go into the test's report and no check depends on them.
    RecordProperty("bytes", int(original.size()));
    RecordProperty("refused", refused);
    RecordProperty("same", same);
    RecordProperty("headerOnly", headerOnly);
}

} // namespace
} // namespace moravel
