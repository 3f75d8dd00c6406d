#pragma once

// Copies of a picture laid edge to edge over an area: the backdrop panel's
// inside and the docks' background.

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

class QPainter;

namespace moravel {

// Where the tiles go: the area inside bevels and border, and the top-left
// corners of the tiles in drawing order (columns left to right, each top to
// bottom). Tiles reaching past the area are clipped by the painter.
struct TileLayout {
    QRect inner;
    int columns = 0;
    int rows = 0;
    std::vector<QPoint> origins;
};
TileLayout layoutTiles(int clientWidth, int clientHeight, int frameWidth, int tileWidth, int tileHeight);


// Draws the tiles clipped to the layout's inner area; the clip goes with the call.
void drawTiles(QPainter &painter, const TileLayout &layout, const QImage &tile);

} // namespace moravel
