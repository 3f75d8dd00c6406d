/*
 * Cuts a strip of pictures into a button icon with a see-through background, and paints the
 * separator and edit field with palette or fixed colours. setGlyph sizes the icon to one picture
 * and leaves the cutting to glyphIcon, which passes the pieces through transparentGlyph.
 */
#include "platform/toolbar_button.h"

#include <QPainter>

namespace moravel {

namespace {
QPixmap transparentGlyph(const QImage &part)
{
    QImage image = part.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // Read before the loop, which clears this pixel too. The match is exact, alpha included, so
    // near shades stay opaque.
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == transparent)
                row[x] = 0;
    }
    return QPixmap::fromImage(image);
}
} // namespace

QIcon glyphIcon(const QImage &glyph, int numGlyphs)
{
    QIcon icon;
    if (glyph.isNull() || numGlyphs < 1)
        return icon;
    // Whole division: a strip 33 wide with two pictures gives 16 each, and the last column is
    // dropped.
    const int width = glyph.width() / numGlyphs;
    icon.addPixmap(transparentGlyph(glyph.copy(0, 0, width, glyph.height())), QIcon::Normal);
    if (numGlyphs > 1)
        icon.addPixmap(transparentGlyph(glyph.copy(width, 0, width, glyph.height())), QIcon::Disabled);
    return icon;
}

TToolbarButton97::TToolbarButton97(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::NoFocus);
}

void TToolbarButton97::setGlyph(const QImage &glyph, int numGlyphs)
{
    const int width = numGlyphs > 0 ? glyph.width() / numGlyphs : 0;
    setIconSize(QSize(width, glyph.height()));
    setIcon(glyphIcon(glyph, numGlyphs));
}

TToolbarSep97::TToolbarSep97(QWidget *parent) : QWidget(parent) {}

void TToolbarSep97::paintEvent(QPaintEvent *)
{
    // An etched line across the middle.
    QPainter painter(this);
    // At height 10 the dark line is on row 4 and the light one on row 5.
    const int y = height() / 2 - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(2, y, width() - 3, y);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(2, y + 1, width() - 3, y + 1);
}

TEdit97::TEdit97(QWidget *parent) : QLineEdit(parent)
{
    // No style sheet: it would cut the field off from the window's font.
    setFrame(false);
    setTextMargins(2, 0, 1, 0);
    // Has Qt repaint the field when the mouse enters or leaves, which the border colour depends
    // on.
    setAttribute(Qt::WA_Hover);
}

void TEdit97::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const bool active = hasFocus() || underMouse();
    painter.setPen(active ? QColor(0x3c, 0x6f, 0xb0) : QColor(0x9a, 0x9a, 0x9a));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk to keep them inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace moravel
