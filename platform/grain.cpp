#include "platform/grain.h"

#include <QPainter>

namespace moravel {

const QImage &grainTexture()
{
    static const QImage texture(QStringLiteral(":/grain.bmp"));
    return texture;
}

void tileArea(QPainter &painter, const QRect &area, const QImage &tile)
{
    if (tile.isNull() || area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    for (int x = area.left(); x <= area.right(); x += tile.width())
        for (int y = area.top(); y <= area.bottom(); y += tile.height())
            painter.drawImage(QPoint(x, y), tile);
    painter.restore();
}

} // namespace moravel
