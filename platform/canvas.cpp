/*
 * Paints one bitmap onto another through QPainter and draws the focus outline by flipping pixels
 * directly. Null images are turned away first, as a painter cannot begin on one.
 */
#include "platform/canvas.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace moravel {

void CopyRect(TBitmap &dst, const QRect &dstRect, const TBitmap &src, const QRect &srcRect)
{
    if (dst.image().isNull() || src.image().isNull() || dstRect.isEmpty() || srcRect.isEmpty())
        return;
    QPainter painter(&dst.image());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(dstRect, src.image(), srcRect);
}

void Draw(TBitmap &dst, int x, int y, const TBitmap &src)
{
    if (dst.image().isNull() || src.image().isNull())
        return;
    QPainter painter(&dst.image());
    painter.drawImage(QPoint(x, y), src.image());
}

namespace {
void invertDot(QImage &image, int x, int y)
{
    // Dots sit where x + y is even, counted from the bitmap's corner, not the rectangle's.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height() || ((x + y) & 1))
        return;
    QRgb &pixel = reinterpret_cast<QRgb *>(image.scanLine(y))[x];
    pixel ^= 0x00ffffffu;
}
} // namespace

void DrawFocusRect(TBitmap &dst, int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    QImage &image = dst.image();
    if (image.isNull() || left == right || top == bottom)
        return;
    const int lastX = right - 1, lastY = bottom - 1;
    // Clip the loops to the bitmap so that a huge band costs nothing.
    const int x0 = std::max(left, 0), x1 = std::min(lastX, image.width() - 1);
    for (int x = x0; x <= x1; ++x) {
        invertDot(image, x, top);
        // A band one pixel high has one row for both edges; a second flip would undo the first.
        if (lastY != top)
            invertDot(image, x, lastY);
    }
    // The corners belong to the rows above, so the sides start one pixel in. For (0, 0, 4, 3) the
    // rows flip x = 0 and 2 at y = 0 and 2, and the sides add only (3, 1).
    const int y0 = std::max(top + 1, 0), y1 = std::min(lastY - 1, image.height() - 1);
    for (int y = y0; y <= y1; ++y) {
        invertDot(image, left, y);
        if (lastX != left)
            invertDot(image, lastX, y);
    }
}

} // namespace moravel
