/*
 * Keeps a panel against an edge of its parent, or over all of it, and paints it with bevels,
 * border, caption and a tiled picture. An event filter on the parent reports its resizes, and
 * followParent then sets the geometry anew. Painting draws the plain panel first and lays the
 * tiles over it, inset by frameWidth, which has to agree with the insets of paintPanel.
 */
#include "controls/wallpaper.h"

#include <QEvent>
#include <QPainter>

namespace moravel {

TWallpaper::TWallpaper(QWidget *owner) : QWidget(owner), m_color(palette().color(QPalette::Button))
{
    // Qt no longer clears the background first, so paintPanel has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAlign(TAlign::alTop);
}

TWallpaper::~TWallpaper()
{
    // Nothing may repaint the panel while it goes.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

void TWallpaper::setAlign(TAlign align)
{
    if (parentWidget()) {
        // Removing first keeps alNone free of a filter; the filter goes on the parent of this
        // moment only.
        parentWidget()->removeEventFilter(this);
        if (align != TAlign::alNone)
            parentWidget()->installEventFilter(this);
    }
    m_align = align;
    followParent();
}

void TWallpaper::setWallpaper(const std::optional<QImage> &picture)
{
    m_wallpaper = picture;
    WallpaperChanged();
}

void TWallpaper::WallpaperChanged() { update(); }

// With both bevels 2 wide and a border of 3 this gives 3 + 2 + 2 = 7.
int TWallpaper::frameWidth() const
{
    int b = m_borderWidth;
    if (m_bevelOuter != TBevelCut::bvNone)
        b += m_bevelWidth;
    if (m_bevelInner != TBevelCut::bvNone)
        b += m_bevelWidth;
    return b;
}

bool TWallpaper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    // The base class returns false, so the parent still gets its own event.
    return QWidget::eventFilter(watched, event);
}

void TWallpaper::followParent()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QRect area = parent->rect();
    switch (m_align) {
    case TAlign::alNone: break;
    case TAlign::alTop: setGeometry(0, 0, area.width(), height()); break;
    // In a parent of 300 x 200 a panel 40 high goes to y = 160.
    case TAlign::alBottom: setGeometry(0, area.height() - height(), area.width(), height()); break;
    case TAlign::alLeft: setGeometry(0, 0, width(), area.height()); break;
    case TAlign::alRight: setGeometry(area.width() - width(), 0, width(), area.height()); break;
    case TAlign::alClient: setGeometry(area); break;
    }
}

namespace {
void drawBevel(QPainter &painter, QRect &r, TBevelCut cut, int width, const QPalette &palette)
{
    if (cut == TBevelCut::bvNone)
        return;
    const QColor topLeft = palette.color(cut == TBevelCut::bvRaised ? QPalette::Light : QPalette::Dark);
    const QColor bottomRight = palette.color(cut == TBevelCut::bvRaised ? QPalette::Dark : QPalette::Light);
    // Each pass draws a ring one pixel wide and shrinks the caller's r past it, so r ends as the
    // area inside the bevel.
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(r.left(), r.top(), r.right(), r.top());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.setPen(bottomRight);
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}
} // namespace

void TWallpaper::paintPanel(QPainter &painter)
{
    QRect r = rect();
    drawBevel(painter, r, m_bevelOuter, m_bevelWidth, palette());
    painter.fillRect(r, m_color); // the border and the inside
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    drawBevel(painter, r, m_bevelInner, m_bevelWidth, palette());
    // Drawn before the tiles, which cover it where they overlap.
    if (!m_caption.isEmpty())
        painter.drawText(r, Qt::AlignCenter, m_caption);
}

void TWallpaper::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPanel(painter);
    // A null QImage has width 0 and leaves the plain panel.
    if (!m_wallpaper || m_wallpaper->width() <= 0 || m_wallpaper->height() <= 0)
        return;
    const TileLayout tiles = layoutTiles(width(), height(), frameWidth(), m_wallpaper->width(), m_wallpaper->height());
    drawTiles(painter, tiles, *m_wallpaper);
}

} // namespace moravel
