#include "platform/bevel.h"

#include <QPainter>

namespace moravel {

namespace {
// The outline of the rectangle from (left, top) to (right, bottom), both corners included.
void outline(QPainter &painter, int left, int top, int right, int bottom)
{
    painter.drawLine(left, top, right, top);
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(right, top, right, bottom);
    painter.drawLine(left, bottom, right, bottom);
}

} // namespace

TBevel::TBevel(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void TBevel::paintEvent(QPaintEvent *)
{
    // The light rectangle one pixel to the lower right, then the dark one over
    // it: dark lines along the top and left, light ones along the bottom and
    // right, meeting as an etched edge.
    QPainter painter(this);
    const int right = width() - 1, bottom = height() - 1;
    painter.setPen(palette().color(QPalette::Light));
    outline(painter, 1, 1, right, bottom);
    painter.setPen(palette().color(QPalette::Dark));
    outline(painter, 0, 0, right - 1, bottom - 1);
}

} // namespace moravel
