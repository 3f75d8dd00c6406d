#include "platform/tiles.h"

#include <QPainter>

namespace moravel {

TileLayout layoutTiles(int clientWidth, int clientHeight, int frameWidth, int tileWidth, int tileHeight)
{
    TileLayout layout;
    layout.inner = QRect(0, 0, clientWidth, clientHeight).adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
    if (tileWidth <= 0 || tileHeight <= 0)
        return layout;
    // One more than the whole tiles that fit, so the tiles always cover the area;
    // C++ division truncates toward zero like the counts need.
    const int columnQuotient = (clientWidth - 2 * frameWidth) / tileWidth;
    const int rowQuotient = (clientHeight - 2 * frameWidth) / tileHeight;
    layout.columns = columnQuotient < 0 ? 0 : columnQuotient + 1;
    layout.rows = rowQuotient < 0 ? 0 : rowQuotient + 1;
    for (int c = 0; c < layout.columns; ++c)
        for (int r = 0; r < layout.rows; ++r)
            layout.origins.emplace_back(layout.inner.left() + c * tileWidth, layout.inner.top() + r * tileHeight);
    return layout;
}

void drawTiles(QPainter &painter, const TileLayout &layout, const QImage &tile)
{
    painter.save(); // the clip never outlives the paint
    painter.setClipRect(layout.inner, Qt::IntersectClip);
    for (const QPoint &origin : layout.origins)
        painter.drawImage(origin, tile);
    painter.restore();
}

} // namespace moravel
