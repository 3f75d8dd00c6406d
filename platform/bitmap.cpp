/*
 * Holds a 32-bit image beside its own width and height, since a size such as 165 x 0 has no image
 * to ask. The size setters all end in resize, which builds a new image before it gives up the old
 * one. Pixel, SetPixel and Red test both coordinates against the stored size, which also keeps
 * them off a null image.
 */
#include "platform/bitmap.h"

#include "formats/bmp_codec.h"
#include "platform/exceptions.h"

#include <QPainter>

#include <algorithm>
#include <new>

namespace moravel {

bool isAllowedBitmapSize(std::int64_t width, std::int64_t height)
{
    // The signs are tested apart because -10 x -10 would give a positive product.
    return width >= 0 && height >= 0 && width <= kMaxBmpSide && height <= kMaxBmpSide
           && width * height <= kMaxBmpPixels;
}

void TBitmap::SetWidth(int width) { resize(width, m_height); }
void TBitmap::SetHeight(int height) { resize(m_width, height); }
void TBitmap::SetSize(int width, int height)
{
    SetWidth(width);
    SetHeight(height);
}

void TBitmap::resize(int width, int height)
{
    if (!isAllowedBitmapSize(width, height))
        throw EOutOfResources();
    if (width == m_width && height == m_height)
        return;
    QImage resized;
    if (width > 0 && height > 0) {
        try {
            resized = QImage(width, height, QImage::Format_RGB32);
        } catch (const std::bad_alloc &) {
            throw EOutOfResources();
        }
        if (resized.isNull())
            throw EOutOfResources();
        resized.fill(Qt::white);
        if (!m_image.isNull()) {
            // Going from 10 x 10 to 20 x 5 copies 10 pixels in each of 5 rows; the rest stays
            // white.
            const int w = std::min(width, m_width), h = std::min(height, m_height);
            for (int y = 0; y < h; ++y)
                std::copy_n(reinterpret_cast<const QRgb *>(m_image.constScanLine(y)), w,
                            reinterpret_cast<QRgb *>(resized.scanLine(y)));
        }
    }
    // Reached only once the new image is ready, so an EOutOfResources above leaves the old size
    // and pixels in place.
    m_image = std::move(resized);
    m_width = width;
    m_height = height;
}

std::uint32_t TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const QRgb rgb = reinterpret_cast<const QRgb *>(m_image.constScanLine(y))[x];
    return colourValue(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

void TBitmap::SetPixel(int x, int y, std::uint32_t colour)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    // QRgb has blue in its lowest byte where colour has red, so the ends swap: 0x0000ff becomes
    // 0xffff0000.
    reinterpret_cast<QRgb *>(m_image.scanLine(y))[x] =
        qRgb(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

void TBitmap::SetGreyRow(int y, const std::uint8_t *levels, int count)
{
    if (y < 0 || y >= m_height)
        return;
    QRgb *row = reinterpret_cast<QRgb *>(m_image.scanLine(y));
    const int n = std::min(count, m_width);
    for (int x = 0; x < n; ++x)
        row[x] = qRgb(levels[x], levels[x], levels[x]);
}

std::uint8_t TBitmap::Red(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return static_cast<std::uint8_t>(qRed(reinterpret_cast<const QRgb *>(m_image.constScanLine(y))[x]));
}

} // namespace moravel
