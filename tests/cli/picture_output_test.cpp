// The files themselves: a 24-bit bitmap with no resolution and a PNG, read
// back by Qt with the same pixels, replacing an earlier file whole.

#include "tests/cli/render_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace moravel::test {
namespace {

std::uint32_t littleEndian(const QByteArray &bytes, int offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

class PictureOutput : public ::testing::Test {
protected:
    // Renders an odd-sized, non-square view into name; empty image on failure.
    QImage render(const QString &name, const QStringList &extra = {})
    {
        const QString target = dir.filePath(name);
        const RenderRun run = runRender(QStringList{"--kind", "mandelbrot2", "--view", "-2", "0.7", "-1.2", "1.2",
                                                    "--iterations", "60", "--size", "123x77", "-o", target}
                                        + extra);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
        return readPicture(target);
    }

    QTemporaryDir dir;
};

TEST_F(PictureOutput, BitmapIsTwentyFourBitsWithoutResolution)
{
    const QImage image = render(QStringLiteral("grey.bmp"));
    const QByteArray bytes = fileBytes(dir.filePath(QStringLiteral("grey.bmp")));
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), "BM");
    const std::uint32_t rowBytes = (123 * 3 + 3) / 4 * 4;
    EXPECT_EQ(littleEndian(bytes, 2, 4), std::uint32_t(bytes.size()));
    EXPECT_EQ(bytes.size(), 54 + qsizetype(rowBytes) * 77);
    EXPECT_EQ(littleEndian(bytes, 18, 4), 123u); // width
    EXPECT_EQ(littleEndian(bytes, 22, 4), 77u);  // height, positive: bottom-up rows
    EXPECT_EQ(littleEndian(bytes, 28, 2), 24u);  // bits per pixel
    EXPECT_EQ(littleEndian(bytes, 30, 4), 0u);   // uncompressed
    EXPECT_EQ(littleEndian(bytes, 38, 4), 0u);   // pixels per metre, across
    EXPECT_EQ(littleEndian(bytes, 42, 4), 0u);   // and down
    ASSERT_EQ(image.size(), QSize(123, 77));

    // Grey throughout, white at the top left (-2, 1.2 escapes at once) and
    // black inside the set on the real axis's row (-0.3, 0 never escapes).
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 123; ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)) << x << "," << y;
        }
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(77, 38), qRgb(0, 0, 0));
}

TEST_F(PictureOutput, PngHasTheBitmapsPixelsGreyAndPainted)
{
    for (const QStringList &paint : {QStringList{}, QStringList{"--paint", "1", "1", "10"},
                                     QStringList{"--paint", "1.5", "-0.5", "0.25"}}) {
        SCOPED_TRACE(paint.join(' ').toStdString());
        const QImage bmp = render(QStringLiteral("p.bmp"), paint);
        const QImage png = render(QStringLiteral("p.PNG"), paint);
        ASSERT_EQ(bmp.size(), QSize(123, 77));
        EXPECT_EQ(png, bmp);
        EXPECT_TRUE(fileBytes(dir.filePath(QStringLiteral("p.PNG"))).startsWith("\x89PNG\r\n\x1a\n"));
    }
    // The default factors turn white into (255, 255, 246).
    EXPECT_EQ(render(QStringLiteral("w.png"), {"--paint", "1", "1", "10"}).pixel(0, 0), qRgb(255, 255, 246));
}

TEST_F(PictureOutput, ReplacesAnEarlierFileWhole)
{
    const QString target = dir.filePath(QStringLiteral("again.bmp"));
    QFile earlier(target);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(100000, 'x')); // longer than the new picture
    earlier.close();
    const QImage image = render(QStringLiteral("again.bmp"));
    EXPECT_EQ(image.size(), QSize(123, 77));
    EXPECT_EQ(QFileInfo(target).size(), 54 + (123 * 3 + 3) / 4 * 4 * 77);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"again.bmp"});
}

} // namespace
} // namespace moravel::test
