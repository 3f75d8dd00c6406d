/*
 * Loads the texture once and paints an area with repeated copies of a tile.
 */
#include "platform/grain.h"

#include "platform/bmp_qt.h"
#include "platform/tiles.h"

#include <QPainter>

namespace moravel {

const QImage &grainTexture()
{
    // If loadBmp throws, the static stays unset and the next call tries again.
    static const QImage texture = loadBmp(QStringLiteral(":/grain.bmp"));
    return texture;
}

void tileArea(QPainter &painter, const QRect &area, const QImage &tile)
{
    if (tile.isNull() || area.isEmpty())
        return;
    TileLayout layout = layoutTiles(area.width(), area.height(), 0, tile.width(), tile.height());
    // layoutTiles gets only sizes, so its result is moved to the area's corner here.
    layout.inner.translate(area.topLeft());
    for (QPoint &origin : layout.origins)
        origin += area.topLeft();
    drawTiles(painter, layout, tile);
}

} // namespace moravel
