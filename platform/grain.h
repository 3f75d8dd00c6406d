#pragma once

// The grey grain texture that the docks and the auxiliary windows stand on.

#include <QImage>

class QPainter;
class QRect;

namespace moravel {

const QImage &grainTexture();

// Tiles area with copies of tile laid edge to edge from area's top-left corner.
void tileArea(QPainter &painter, const QRect &area, const QImage &tile);

} // namespace moravel
