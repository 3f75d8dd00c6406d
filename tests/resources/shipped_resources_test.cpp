// The pictures Moravel ships, read from the compiled-in resource file the
// way the program reads them.

#include "formats/bmp_codec.h"
#include "platform/bmp_qt.h"
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <map>

namespace moravel {
namespace {

// The resources live in the program's resource library, registered as the program does.
[[maybe_unused]] const bool kRegistered = (initResources(), true);

// Gives an empty array when the name cannot be opened, so a missing resource shows up in the
// checks of the test that asked for it.
QByteArray resourceBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

DecodedBmp decodeResource(const QString &name)
{
    const QByteArray bytes = resourceBytes(name);
    return decodeBmp(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}

// Reads a little-endian number, starting from its last and highest byte: the bytes 36 04 00 00
// give 0x436, which is 1078. All four bytes must lie inside the array. The cast keeps a byte of
// 0x80 or more from being sign-extended over the bits already gathered.
std::uint32_t u32At(const QByteArray &bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// The standard VGA colours, as a decoder returns them.
const QSet<std::uint32_t> kVgaColours = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};
// Dark yellow, which each glyph checked below must have in both of its bottom corners.
constexpr std::uint32_t kOlive = 0xff808000;

TEST(ShippedResources, TheResourceFileHoldsEveryPicture)
{
    const QStringList expected = {"glyph_arrow.bmp", "glyph_count.bmp", "glyph_paint.bmp",
                                  "glyph_save.bmp",  "glyph_zoomout.bmp", "grain.bmp",
                                  "mainicon.png",    "title.bmp",         "zoom_cursor.png"};
    // Only files are listed, so folders under the root do not count. The sort makes the comparison
    // independent of the listing order, so a new picture must go into the expected list at its
    // sorted place.
    QStringList present = QDir(":/").entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, expected);
}

TEST(ShippedResources, GlyphsAreSixteenColourBitmapsOnTheirBackground)
{
    const struct { const char *name; int width, height; } glyphs[] = {
        {":/glyph_count.bmp", 32, 16}, {":/glyph_save.bmp", 16, 16},    {":/glyph_paint.bmp", 20, 20},
        {":/glyph_zoomout.bmp", 16, 16}, {":/glyph_arrow.bmp", 11, 18},
    };
    for (const auto &glyph : glyphs) {
        SCOPED_TRACE(glyph.name);
        const DecodedBmp bmp = decodeResource(glyph.name);
        EXPECT_EQ(bmp.width, glyph.width);
        EXPECT_EQ(bmp.height, glyph.height);
        EXPECT_EQ(bmp.bitCount, 4);
        EXPECT_EQ(bmp.compression, kBiRgb);
        EXPECT_EQ(bmp.paletteSize, 16);

        // The bottom-left colour is the one the button leaves out; it must
        // frame the picture, and there must be a picture inside the frame.
        const std::uint32_t background = bmp.pixels[std::size_t(bmp.height - 1) * bmp.width];
        EXPECT_EQ(background, kOlive);
        int drawn = 0;
        for (const std::uint32_t pixel : bmp.pixels) {
            EXPECT_TRUE(kVgaColours.contains(pixel)) << std::hex << pixel;
            drawn += pixel != background;
        }
        // More than a fifth of the picture must differ from the background: for the 11 x 18 arrow,
        // 198 / 5 is 39, so at least 40 pixels.
        EXPECT_GT(drawn, int(bmp.pixels.size()) / 5);
        // The last pixel is the bottom-right corner, as the rows run from the top down.
        EXPECT_EQ(bmp.pixels.back(), background);

        // The same resource again, through the loader that gives Qt images and takes a resource
        // path like a file path.
        const QImage image = loadBmp(glyph.name);
        EXPECT_EQ(image.size(), QSize(glyph.width, glyph.height));
    }
}

TEST(ShippedResources, CountGlyphIsABlackSigmaAndItsGreyedForm)
{
    const DecodedBmp bmp = decodeResource(":/glyph_count.bmp");
    std::map<std::uint32_t, int> left, right;
    // The bitmap holds two 16 x 16 pictures side by side. Columns 0 to 15 are tallied in left and
    // the others in right: pixel 48 (x = 16, y = 1) goes to right.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ++(x < 16 ? left : right)[bmp.pixels[std::size_t(y) * 32 + x]];
    EXPECT_GT(left[0xff000000], 40);
    EXPECT_EQ(right.count(0xff000000), 0u) << "the disabled half has no black";
    // Only the numbers of pixels are compared, not their places.
    EXPECT_EQ(right[0xff808080], left[0xff000000]) << "the same shape in grey";
    EXPECT_GT(right[0xffffffff], 0) << "with its white highlight";
}

TEST(ShippedResources, ArrowGlyph)
{
    // Headers of 14 + 40 bytes and 16 palette entries of 4 make 118. A row of 11 half-byte pixels
    // takes 6 bytes, padded to 8, so 18 rows add 144.
    EXPECT_EQ(resourceBytes(":/glyph_arrow.bmp").size(), 262);
    const DecodedBmp bmp = decodeResource(":/glyph_arrow.bmp");
    std::map<std::uint32_t, int> count;
    for (const std::uint32_t pixel : bmp.pixels)
        ++count[pixel];
    EXPECT_GT(count[0xff00ff00], 40);  // the bright green triangle
    EXPECT_GT(count[0xff000000], 10);  // its black left edge
    EXPECT_GT(count[0xff808080], 5);   // its shadow
}

TEST(ShippedResources, GrainTexture)
{
    const QByteArray bytes = resourceBytes(":/grain.bmp");
    // The pixels start at 1078, and 37 rows of 53 bytes, each padded to 56, add 2072.
    EXPECT_EQ(bytes.size(), 3150);
    // The header field at offset 10 says where the pixels start: 14 + 40 bytes of headers and 256
    // * 4 of palette.
    EXPECT_EQ(u32At(bytes, 10), 1078u); // after a 256-entry palette

    const DecodedBmp bmp = decodeResource(":/grain.bmp");
    EXPECT_EQ(bmp.width, 53);
    EXPECT_EQ(bmp.height, 37);
    EXPECT_EQ(bmp.bitCount, 8);
    EXPECT_EQ(bmp.compression, kBiRgb);
    EXPECT_EQ(bmp.paletteSize, 256);

    // Ordered by grey level, so the first key is the darkest grey and the last key the lightest.
    std::map<int, int> greys;
    for (const std::uint32_t pixel : bmp.pixels) {
        const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
        ASSERT_TRUE(red == green && green == blue) << std::hex << pixel;
        ++greys[red];
    }
    EXPECT_EQ(greys.size(), 62u);
    EXPECT_EQ(greys.begin()->first, 163);
    EXPECT_EQ(greys.rbegin()->first, 255);
    // On a tie max_element gives the first, darker level, so white passes only when it is strictly
    // the most frequent.
    const auto mostFrequent = std::max_element(greys.begin(), greys.end(),
                                               [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(mostFrequent->first, 255);
}

TEST(ShippedResources, TitlePictureIsRle8CompressedGreys)
{
    const QByteArray bytes = resourceBytes(":/title.bmp");
    const DecodedBmp bmp = decodeResource(":/title.bmp");
    EXPECT_EQ(bmp.width, 279);
    EXPECT_EQ(bmp.height, 170);
    EXPECT_EQ(bmp.bitCount, 8);
    EXPECT_EQ(bmp.compression, kBiRle8);
    EXPECT_EQ(bmp.paletteSize, 256);
    EXPECT_EQ(u32At(bytes, 10), 1078u);
    // Well below the 48,518 bytes the same picture takes uncompressed.
    EXPECT_LT(bytes.size(), 30000);
    EXPECT_GT(bytes.size(), 5000);

    QSet<std::uint32_t> colours;
    int black = 0;
    for (const std::uint32_t pixel : bmp.pixels) {
        ASSERT_TRUE((pixel >> 16 & 0xff) == (pixel & 0xff) && (pixel >> 8 & 0xff) == (pixel & 0xff));
        colours.insert(pixel);
        black += pixel == 0xff000000;
    }
    EXPECT_GE(colours.size(), 24);
    EXPECT_LE(colours.size(), 32);
    EXPECT_GT(black, 1000) << "black lettering";
    // Top-left, top-right, bottom-left and bottom-right of the 279 x 170 picture: pixels 0, 278,
    // 47151 and 47429.
    const std::size_t corners[] = {0, 278, 279 * 169, 279 * 170 - 1};
    for (const std::size_t corner : corners)
        EXPECT_EQ(bmp.pixels[corner], 0xffffffffu) << "white ground at pixel " << corner;
}

TEST(ShippedResources, ZoomCursorAndIcon)
{
    const QImage cursor(":/zoom_cursor.png");
    ASSERT_EQ(cursor.size(), QSize(32, 32));
    ASSERT_TRUE(cursor.hasAlphaChannel());
    const QImage argb = cursor.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> opaque;
    int transparent = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = argb.pixel(x, y);
            // Any alpha above 0 goes into opaque, so a half-transparent shade would count as one
            // more colour towards the limit of 16.
            if (qAlpha(pixel) == 0)
                ++transparent;
            else
                opaque.insert(pixel);
        }
    }
    EXPECT_LE(opaque.size(), 16);
    EXPECT_GT(transparent, 32 * 32 / 3);
    // The cross-hair is centred on the hot spot (4, 4).
    for (const QPoint point : {QPoint(4, 4), QPoint(0, 4), QPoint(8, 4), QPoint(4, 0), QPoint(4, 8)})
        EXPECT_EQ(argb.pixel(point), qRgb(0, 0, 0)) << point.x() << ", " << point.y();
    EXPECT_EQ(qAlpha(argb.pixel(31, 0)), 0);
    EXPECT_EQ(qAlpha(argb.pixel(0, 31)), 0);

    const QImage icon(":/mainicon.png");
    ASSERT_EQ(icon.size(), QSize(32, 32));
    QSet<QRgb> iconColours;
    // QImage::pixel looks indexed pixels up in the colour table, so this counts real colours
    // whatever format the icon is stored in.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            iconColours.insert(icon.pixel(x, y));
    EXPECT_LE(iconColours.size(), 16);
    EXPECT_TRUE(iconColours.contains(qRgb(0, 0, 255)) && iconColours.contains(qRgb(0, 255, 255)));
}

} // namespace
} // namespace moravel
