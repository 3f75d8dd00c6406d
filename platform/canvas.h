#pragma once

// Drawing between bitmaps: the stretched copy, the plain draw and the focus
// rectangle of the zoom band.

#include "platform/bitmap.h"

#include <QRect>

namespace moravel {

// Copies srcRect of src onto dstRect of dst, scaled to nearest pixels.
void CopyRect(TBitmap &dst, const QRect &dstRect, const TBitmap &src, const QRect &srcRect);

// Draws src unscaled with its top-left corner at (x, y), clipped to dst.
void Draw(TBitmap &dst, int x, int y, const TBitmap &src);

// A dotted outline drawn by inverting every other pixel of the rectangle's
// border, clipped to the bitmap. Right and bottom are exclusive. A rectangle
// whose corners are reversed draws its normalised outline; an empty one draws
// nothing. Every border pixel is inverted exactly once, so drawing the same
// rectangle twice restores the bitmap exactly.
void DrawFocusRect(TBitmap &dst, int left, int top, int right, int bottom);

} // namespace moravel
