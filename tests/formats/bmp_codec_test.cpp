// The bitmap codec: the 24-bit writer byte by byte, the reader on hand-made
// files (RLE8 above all) and on broken ones, and round trips.

#include "formats/bmp_codec.h"
#include "tests/formats/largest_allocation.h"
#include "tools/indexed_bmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace moravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(const Bytes &bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8
        | std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint16_t u16At(const Bytes &bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void putU32(Bytes &bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putU16(Bytes &bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A bitmap file assembled by hand, independent of the writer under test.
// Palette colours are 0xRRGGBB; coloursUsed goes into the header as given.
Bytes handMadeBmp(int width, int height, int bitCount, std::uint32_t compression,
                  const std::vector<std::uint32_t> &palette, const Bytes &pixelData,
                  std::uint32_t coloursUsed = 0)
{
    Bytes file(54, 0);
    const auto offset = static_cast<std::uint32_t>(54 + 4 * palette.size());
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 2, offset + static_cast<std::uint32_t>(pixelData.size()));
    putU32(file, 10, offset);
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(width));
    putU32(file, 22, static_cast<std::uint32_t>(height));
    putU16(file, 26, 1);
    putU16(file, 28, static_cast<std::uint16_t>(bitCount));
    putU32(file, 30, compression);
    putU32(file, 34, static_cast<std::uint32_t>(pixelData.size()));
    putU32(file, 46, coloursUsed);
    for (const std::uint32_t colour : palette)
        file.insert(file.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16), 0});
    file.insert(file.end(), pixelData.begin(), pixelData.end());
    return file;
}

DecodedBmp decode(const Bytes &file) { return decodeBmp(file.data(), file.size()); }

// Four colours for the palettised files; entry 0 is what RLE8 leaves unwritten.
const std::vector<std::uint32_t> kFourColours = {0x102030, 0xff0000, 0x00ff00, 0x0000ff};

Bytes rle8File(int width, int height, const Bytes &stream)
{
    return handMadeBmp(width, height, 8, kBiRle8, kFourColours, stream, 4);
}

// --- Memory for a file that promises much -----------------------------------

// A header of the largest picture (2^28 pixels, 1 GiB decoded) and a
// kilobyte of whole rows with no end of bitmap: refused before the picture
// is allocated, so the file costs about its own size.
TEST(DecodeBmp, ABrokenRle8StreamIsRefusedBeforeThePictureIsAllocated)
{
    Bytes stream;
    for (int row = 0; row < 7; ++row) {
        for (int i = 0; i < 64; ++i)
            stream.insert(stream.end(), {255, 1});
        stream.insert(stream.end(), {64, 3, 0, 0});
    }
    const Bytes file = rle8File(16384, 16384, stream);
    ASSERT_LT(file.size(), 1100u);
    test::resetLargestAllocation();
    EXPECT_THROW(decode(file), BmpError);
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);

    // The same picture whole (each row ends, then the bitmap) is decoded.
    Bytes whole;
    for (int row = 0; row < 4; ++row)
        whole.insert(whole.end(), {4, 2, 0, 0});
    whole.insert(whole.end(), {0, 1});
    const DecodedBmp bmp = decode(rle8File(4, 4, whole));
    EXPECT_EQ(bmp.pixels, std::vector<std::uint32_t>(16, 0xff00ff00u));
}

// --- The 24-bit writer ----------------------------------------------------

TEST(EncodeBmp24, HeaderFieldsAndRowPadding)
{
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 2;
        std::vector<std::uint32_t> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.push_back(0xff000000u | std::uint32_t(i) << 16 | std::uint32_t(0x40 + i) << 8
                             | std::uint32_t(0x80 + i));
        const Bytes file = encodeBmp24(width, height, pixels.data(), width);

        const std::uint32_t rowBytes = (3 * width + 3) / 4 * 4;
        const std::uint32_t imageSize = rowBytes * height;
        ASSERT_EQ(file.size(), 54 + imageSize);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32At(file, 2), 54 + imageSize);   // file size
        EXPECT_EQ(u16At(file, 6), 0);                // reserved
        EXPECT_EQ(u16At(file, 8), 0);                // reserved
        EXPECT_EQ(u32At(file, 10), 54u);             // pixel offset
        EXPECT_EQ(u32At(file, 14), 40u);             // information header size
        EXPECT_EQ(u32At(file, 18), std::uint32_t(width));
        EXPECT_EQ(u32At(file, 22), std::uint32_t(height)); // positive: bottom-up
        EXPECT_EQ(u16At(file, 26), 1);               // planes
        EXPECT_EQ(u16At(file, 28), 24);              // bits per pixel
        EXPECT_EQ(u32At(file, 30), 0u);              // BI_RGB
        EXPECT_EQ(u32At(file, 34), imageSize);
        for (std::size_t field = 38; field < 54; field += 4)
            EXPECT_EQ(u32At(file, field), 0u) << "field at " << field; // resolutions, colour counts

        for (int fileRow = 0; fileRow < height; ++fileRow) {
            const int y = height - 1 - fileRow; // the first stored row is the bottom one
            const std::size_t rowStart = 54 + std::size_t(fileRow) * rowBytes;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = pixels[y * width + x];
                EXPECT_EQ(file[rowStart + 3 * x], pixel & 0xff);             // blue
                EXPECT_EQ(file[rowStart + 3 * x + 1], (pixel >> 8) & 0xff);  // green
                EXPECT_EQ(file[rowStart + 3 * x + 2], (pixel >> 16) & 0xff); // red
            }
            for (std::uint32_t pad = 3 * width; pad < rowBytes; ++pad)
                EXPECT_EQ(file[rowStart + pad], 0) << "padding byte " << pad << " of row " << fileRow;
        }
    }
}

TEST(EncodeBmp24, AlphaIsIgnoredAndStrideIsHonoured)
{
    // A 2 x 2 window into a 3-wide buffer; the alpha bytes differ but must not show.
    const std::uint32_t buffer[] = {0x00112233, 0x12445566, 0xdeadbeef,
                                    0xff778899, 0x80aabbcc, 0xdeadbeef};
    const Bytes file = encodeBmp24(2, 2, buffer, 3);
    const Bytes expectedRows = {0x99, 0x88, 0x77, 0xcc, 0xbb, 0xaa, 0, 0,  // bottom row first
                                0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0};
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), expectedRows);
}

TEST(EncodeBmp24, StreamingWriterAsksForRowsBottomUpAndMatches)
{
    const int width = 3, height = 4;
    std::vector<std::uint32_t> pixels(width * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x010203u * std::uint32_t(i + 1);
    std::vector<int> asked;
    Bytes streamed;
    writeBmp24(
        width, height,
        [&](int y) {
            asked.push_back(y);
            return pixels.data() + y * width;
        },
        [&](const std::uint8_t *data, std::size_t size) { streamed.insert(streamed.end(), data, data + size); });
    EXPECT_EQ(asked, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(streamed, encodeBmp24(width, height, pixels.data(), width));
}

TEST(EncodeBmp24, SizeLimits)
{
    EXPECT_EQ(bmp24FileSize(0, 0), 54u);
    EXPECT_EQ(bmp24FileSize(32767, 1), 54u + 98304u);
    EXPECT_EQ(bmp24FileSize(32767, 8192), 54u + 98304u * 8192u); // 2^28 - 8192 pixels: allowed
    EXPECT_EQ(bmp24FileSize(16384, 16384), 54u + 49152u * 16384u); // exactly 2^28 pixels

    const struct { int width, height; } refused[] = {
        {-1, 1}, {1, -1}, {32768, 1}, {1, 32768}, {16385, 16384}, {32767, 32767}, {INT_MAX, INT_MAX},
    };
    for (const auto &size : refused) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_THROW(bmp24FileSize(size.width, size.height), BmpError);
        bool sinkCalled = false;
        EXPECT_THROW(writeBmp24(
                         size.width, size.height, [](int) -> const std::uint32_t * { return nullptr; },
                         [&](const std::uint8_t *, std::size_t) { sinkCalled = true; }),
                     BmpError);
        EXPECT_FALSE(sinkCalled) << "nothing may be written for a refused size";
    }
}

// --- Reading RLE8 ---------------------------------------------------------

TEST(DecodeBmp, Rle8RunsLiteralsEndOfLineDeltaAndEndOfBitmap)
{
    // 6 x 4, rows listed from the bottom as the file stores them.
    const Bytes stream = {
        0x03, 0x01,                         // row 0: three of index 1
        0x00, 0x03, 0x02, 0x03, 0x02, 0x00, //        absolute run of 3, padded to 4 bytes
        0x00, 0x00,                         //        end of line
        0x02, 0x03,                         // row 1: two of index 3
        0x00, 0x02, 0x02, 0x01,             //        delta right 2, up 1: to x 4 of row 2
        0x02, 0x01,                         // row 2: two of index 1, filling the row
        0x00, 0x00,                         //        end of line
        0x00, 0x04, 0x00, 0x01, 0x02, 0x03, // row 3: absolute run of 4, even: no padding
        0x00, 0x01,                         // end of bitmap: the rest of row 3 stays unwritten
    };
    const DecodedBmp bmp = decode(rle8File(6, 4, stream));
    EXPECT_EQ(bmp.width, 6);
    EXPECT_EQ(bmp.height, 4);
    EXPECT_EQ(bmp.bitCount, 8);
    EXPECT_EQ(bmp.compression, kBiRle8);
    EXPECT_EQ(bmp.paletteSize, 4);

    const int expectedTopDown[4][6] = {
        {0, 1, 2, 3, 0, 0}, // row 3
        {0, 0, 0, 0, 1, 1}, // row 2: skipped by the delta up to x 4
        {3, 3, 0, 0, 0, 0}, // row 1: left by the delta after x 2
        {1, 1, 1, 2, 3, 2}, // row 0
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bmp.pixels[y * 6 + x], 0xff000000u | kFourColours[expectedTopDown[y][x]])
                << "pixel " << x << ", " << y;
}

TEST(DecodeBmp, Rle8EdgesThatAreAllowed)
{
    // An end of bitmap at once leaves everything palette entry 0.
    const DecodedBmp empty = decode(rle8File(3, 2, {0x00, 0x01}));
    EXPECT_EQ(empty.pixels, std::vector<std::uint32_t>(6, 0xff102030u));

    // An end of line after the last row, then the end of bitmap, as many writers do.
    const DecodedBmp closed = decode(rle8File(2, 2, {0x02, 0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(closed.pixels, (std::vector<std::uint32_t>{0xff0000ffu, 0xff0000ffu, 0xffff0000u, 0xffff0000u}));

    // Deltas may stop exactly on the right edge and on the top edge.
    const DecodedBmp edges = decode(rle8File(2, 2, {0x00, 0x02, 0x02, 0x00,  // to x 2 of row 0
                                                    0x00, 0x00, 0x02, 0x03,  // row 1: index 3
                                                    0x00, 0x02, 0x00, 0x01,  // up past the last row
                                                    0x00, 0x01}));
    EXPECT_EQ(edges.pixels, (std::vector<std::uint32_t>{0xff0000ffu, 0xff0000ffu, 0xff102030u, 0xff102030u}));
}

// --- Reading uncompressed files -------------------------------------------

TEST(DecodeBmp, PalettisedDepthsAndTopDownRows)
{
    // 5 x 2 pixels, indices top row 0 1 2 3 0, bottom row 3 2 1 0 3.
    const std::vector<std::uint32_t> expected = {0, 1, 2, 3, 0, 3, 2, 1, 0, 3};
    auto colours = [](const std::vector<std::uint32_t> &indices, const std::vector<std::uint32_t> &palette) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i : indices)
            out.push_back(0xff000000u | palette[i]);
        return out;
    };

    // 1 bit: only indices 0 and 1, leftmost pixel in the high bit.
    const std::vector<std::uint32_t> two = {0x000000, 0xffffff};
    const DecodedBmp mono = decode(handMadeBmp(5, 2, 1, kBiRgb, two,
                                               {0b10010000, 0, 0, 0,     // bottom: 1 0 0 1 0
                                                0b01001000, 0, 0, 0}));  // top:    0 1 0 0 1
    EXPECT_EQ(mono.pixels, colours({0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, two));

    const DecodedBmp nibbles = decode(handMadeBmp(5, 2, 4, kBiRgb, kFourColours,
                                                  {0x32, 0x10, 0x30, 0, 0x01, 0x23, 0x00, 0}, 4));
    EXPECT_EQ(nibbles.bitCount, 4);
    EXPECT_EQ(nibbles.pixels, colours(expected, kFourColours));

    const DecodedBmp bytes = decode(handMadeBmp(5, 2, 8, kBiRgb, kFourColours,
                                                {3, 2, 1, 0, 3, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}, 4));
    EXPECT_EQ(bytes.pixels, colours(expected, kFourColours));

    // The same rows stored top row first under a negative height.
    const DecodedBmp topDown = decode(handMadeBmp(5, -2, 8, kBiRgb, kFourColours,
                                                  {0, 1, 2, 3, 0, 0, 0, 0, 3, 2, 1, 0, 3, 0, 0, 0}, 4));
    EXPECT_EQ(topDown.height, 2);
    EXPECT_EQ(topDown.pixels, colours(expected, kFourColours));
}

// --- Broken files ---------------------------------------------------------

Bytes withU32(Bytes file, std::size_t offset, std::uint32_t value)
{
    putU32(file, offset, value);
    return file;
}

Bytes withU16(Bytes file, std::size_t offset, std::uint16_t value)
{
    putU16(file, offset, value);
    return file;
}

Bytes truncated(Bytes file, std::size_t size)
{
    file.resize(size);
    return file;
}

TEST(DecodeBmp, MalformedFilesAreRefusedWithAReason)
{
    // A valid 3 x 2 file of 8 bits with four colours, 4-byte rows.
    const Bytes good = handMadeBmp(3, 2, 8, kBiRgb, kFourColours, {0, 1, 2, 0, 3, 2, 1, 0}, 4);
    ASSERT_NO_THROW(decode(good));
    const Bytes good24 = handMadeBmp(1, 1, 24, kBiRgb, {}, {1, 2, 3, 0});
    ASSERT_NO_THROW(decode(good24));

    const struct {
        const char *name;
        Bytes file;
        const char *message; // a part of the expected message
    } cases[] = {
        {"empty file", {}, "file header is cut off"},
        {"half a file header", truncated(good, 9), "file header is cut off"},
        {"no signature", withU16(good, 0, 0x4142), "does not start with \"BM\""},
        {"cut in the information header", truncated(good, 40), "information header is cut off"},
        {"core header", withU32(good, 14, 12), "information header of 12 bytes"},
        {"version 5 header", withU32(good, 14, 124), "information header of 124 bytes"},
        {"negative width", withU32(good, 18, std::uint32_t(-3)), "outside the limits"},
        {"width over 32767", withU32(good, 18, 32768), "outside the limits"},
        {"lowest height", withU32(good, 22, 0x80000000u), "outside the limits"},
        {"too many pixels", withU32(withU32(good, 18, 20000), 22, 20000), "outside the limits"},
        {"two planes", withU16(good, 26, 2), "2 planes"},
        {"16 bits", withU16(good, 28, 16), "depth of 16 bits"},
        {"0 bits", withU16(good, 28, 0), "depth of 0 bits"},
        {"bit fields", withU32(good, 30, 3), "compression 3"},
        {"RLE4", withU32(good, 30, 2), "compression 2"},
        {"RLE8 at 4 bits", withU32(withU16(good, 28, 4), 30, 1), "needs 8 bits"},
        {"top-down RLE8", withU32(rle8File(1, 1, {1, 0, 0, 1}), 22, std::uint32_t(-1)), "top-down"},
        {"300 colours", withU32(good, 46, 300), "300 colours"},
        {"cut in the palette", truncated(good, 60), "palette is cut off"},
        {"offset inside the palette", withU32(good, 10, 60), "inside the headers"},
        {"offset past the end", withU32(good, 10, 1000), "past the end"},
        {"offset huge", withU32(good, 10, 0xffffffffu), "past the end"},
        {"cut in the pixels", truncated(good, good.size() - 1), "pixel data is cut off"},
        {"cut in 24-bit pixels", truncated(good24, 57), "pixel data is cut off"},
        {"index beyond a short palette",
         handMadeBmp(2, 1, 8, kBiRgb, {0, 0xffffff}, {1, 2, 0, 0}, 2), "index 2 beyond the palette of 2"},
        {"4-bit index beyond a short palette",
         handMadeBmp(2, 1, 4, kBiRgb, {0, 0xffffff, 0xff}, {0x13, 0, 0, 0}, 3), "index 3 beyond"},
        // RLE8 streams on a 4 x 2 picture.
        {"run past the row", rle8File(4, 2, {3, 1, 2, 1, 0, 1}), "past the end of row 0"},
        {"long run", rle8File(4, 2, {255, 1, 0, 1}), "past the end of row 0"},
        {"absolute run past the row", rle8File(4, 2, {2, 1, 0, 3, 1, 1, 1, 0, 0, 1}), "past the end of row 0"},
        {"run after the last row", rle8File(4, 2, {0, 0, 0, 0, 1, 1, 0, 1}), "past the last row"},
        {"end of line after the last row", rle8File(4, 2, {0, 0, 0, 0, 0, 0, 0, 1}), "past the last row"},
        {"delta past the right", rle8File(4, 2, {2, 1, 0, 2, 3, 0, 0, 1}), "delta"},
        {"delta past the top", rle8File(4, 2, {0, 2, 0, 3, 0, 1}), "delta"},
        {"no end of bitmap", rle8File(4, 2, {4, 1, 0, 0, 4, 2}), "no end of bitmap"},
        {"stream ends in a pair", rle8File(4, 2, {4, 1, 0}), "no end of bitmap"},
        {"cut in a delta", rle8File(4, 2, {0, 2, 1}), "no end of bitmap"},
        {"cut in an absolute run", rle8File(4, 2, {0, 4, 1, 2}), "no end of bitmap"},
        {"cut in the padding", rle8File(4, 2, {0, 3, 1, 2, 3}), "no end of bitmap"},
        {"run index beyond the palette", rle8File(4, 2, {2, 4, 0, 1}), "index 4 beyond the palette of 4"},
        {"literal index beyond the palette", rle8File(4, 2, {0, 3, 1, 9, 1, 0, 0, 1}), "index 9 beyond"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        try {
            decode(test.file);
            ADD_FAILURE() << "no exception";
        } catch (const BmpError &error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
}

// --- Round trips ----------------------------------------------------------

TEST(BmpRoundTrip, TwentyFourBitsForSeveralWidths)
{
    std::mt19937 random(7);
    for (const auto &[width, height] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {7, 5}, {64, 2}}) {
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        for (auto &pixel : pixels)
            pixel = 0xff000000u | (random() & 0xffffff);
        const Bytes file = encodeBmp24(width, height, pixels.data(), width);
        const DecodedBmp bmp = decode(file);
        EXPECT_EQ(bmp.width, width);
        EXPECT_EQ(bmp.height, height);
        EXPECT_EQ(bmp.bitCount, 24);
        EXPECT_EQ(bmp.pixels, pixels);
    }
    const DecodedBmp empty = decode(encodeBmp24(0, 0, nullptr, 0));
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.pixels.empty());
}

IndexedPicture randomPicture(int width, int height, int colours, std::mt19937 &random, int runChance)
{
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    for (int i = 0; i < colours; ++i)
        picture.palette.push_back(random() & 0xffffff);
    std::uint8_t index = 0;
    for (int i = 0; i < width * height; ++i) {
        // Runs of all lengths as well as mixed stretches.
        if (int(random() % 100) >= runChance)
            index = static_cast<std::uint8_t>(random() % colours);
        picture.indices.push_back(index);
    }
    return picture;
}

std::vector<std::uint32_t> coloursOf(const IndexedPicture &picture)
{
    std::vector<std::uint32_t> out;
    for (std::uint8_t index : picture.indices)
        out.push_back(0xff000000u | picture.palette[index]);
    return out;
}

TEST(BmpRoundTrip, PalettisedAndRle8)
{
    std::mt19937 random(11);
    const struct { int bitCount; std::uint32_t compression; int width, height, runChance; } cases[] = {
        {1, kBiRgb, 13, 3, 50}, {4, kBiRgb, 7, 4, 50}, {8, kBiRgb, 5, 5, 50},
        {8, kBiRle8, 1, 1, 0},  {8, kBiRle8, 9, 7, 0}, {8, kBiRle8, 40, 9, 60},
        {8, kBiRle8, 600, 3, 99}, // runs longer than 255
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::to_string(test.bitCount) + " bits, compression " + std::to_string(test.compression)
                     + ", " + std::to_string(test.width) + " x " + std::to_string(test.height));
        const int entries = 1 << test.bitCount;
        const IndexedPicture picture = randomPicture(test.width, test.height, entries, random, test.runChance);
        const Bytes file = encodeIndexedBmp(picture, test.bitCount, test.compression, entries);
        EXPECT_EQ(u32At(file, 2), file.size());
        EXPECT_EQ(u32At(file, 10), 54u + 4 * entries);
        EXPECT_EQ(u32At(file, 34), file.size() - 54 - 4 * entries);
        const DecodedBmp bmp = decode(file);
        EXPECT_EQ(bmp.bitCount, test.bitCount);
        EXPECT_EQ(bmp.compression, test.compression);
        EXPECT_EQ(bmp.paletteSize, entries);
        EXPECT_EQ(bmp.pixels, coloursOf(picture));
    }
}

TEST(EncodeRle8, CodesRunsAndMixedStretches)
{
    const std::uint8_t row[] = {5, 5, 5, 5, 1, 2, 3, 4, 4, 7, 7, 7};
    EXPECT_EQ(encodeRle8(12, 1, row), (Bytes{4, 5,                       // a run
                                             0, 5, 1, 2, 3, 4, 4, 0,     // a literal of 5, padded
                                             3, 7,                       // a run
                                             0, 1}));                    // end of bitmap
    // Stretches shorter than three are single runs; rows end with an end of line.
    const std::uint8_t rows[] = {1, 2, 9, 9, 9,
                                 3, 3, 3, 3, 3};
    EXPECT_EQ(encodeRle8(5, 2, rows), (Bytes{5, 3, 0, 0,                 // the bottom row first
                                             1, 1, 1, 2, 3, 9, 0, 1}));
}

TEST(EncodeIndexedBmp, PaletteLengthAndColoursUsed)
{
    IndexedPicture picture;
    picture.width = 2;
    picture.height = 1;
    picture.indices = {0, 1};
    picture.palette = {0xabcdef, 0x123456};

    const Bytes full = encodeIndexedBmp(picture, 4, kBiRgb, 16);
    EXPECT_EQ(full.size(), 54u + 64u + 4u);
    EXPECT_EQ(u32At(full, 46), 0u);                          // all 16 colours
    EXPECT_EQ(Bytes(full.begin() + 54, full.begin() + 62), (Bytes{0xef, 0xcd, 0xab, 0, 0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(u32At(full, 62), 0u);                          // missing entries are black

    const Bytes shortPalette = encodeIndexedBmp(picture, 8, kBiRgb, 2);
    EXPECT_EQ(u32At(shortPalette, 46), 2u);
    EXPECT_EQ(decode(shortPalette).paletteSize, 2);

    EXPECT_THROW(encodeIndexedBmp(picture, 4, kBiRle8, 16), BmpError);  // RLE8 needs 8 bits
    EXPECT_THROW(encodeIndexedBmp(picture, 8, kBiRgb, 1), BmpError);    // two colours for one entry
    EXPECT_THROW(encodeIndexedBmp(picture, 1, kBiRgb, 4), BmpError);    // 4 entries at 1 bit
    picture.indices.pop_back();
    EXPECT_THROW(encodeIndexedBmp(picture, 8, kBiRgb, 2), BmpError);    // too few indices
}

} // namespace
} // namespace moravel
