#include "platform/picture.h"

#include "platform/application.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace moravel {

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

TImage::~TImage() = default;

void TImage::ClearPicture()
{
    m_picture.reset();
    pictureChanged();
}

TBitmap &TImage::Canvas()
{
    if (!m_picture) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetSize(width(), height());
        m_picture = std::move(bitmap);
    }
    pictureChanged();
    return *m_picture;
}

void TImage::pictureChanged()
{
    ++m_changes;
    // The screen follows the bitmap whatever the caller does next, even when
    // an error ends its handler before it refreshes: the repaint is queued
    // and runs once the drawing on the handed-out canvas is done.
    update();
}

void TImage::Refresh() { repaint(); }

void TImage::paintEvent(QPaintEvent *)
{
    if (!m_picture || m_picture->image().isNull())
        return; // the window's white shows through
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), m_picture->image());
}

void TImage::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseDown)
        guarded([&] { OnMouseDown(event->button(), event->modifiers(), p.x(), p.y()); });
}

void TImage::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseMove)
        guarded([&] { OnMouseMove(event->modifiers(), p.x(), p.y()); });
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    const Qt::MouseButton button = event->button();
    if (OnMouseUp)
        guarded([&] { OnMouseUp(button, event->modifiers(), p.x(), p.y()); });
    if (button == Qt::RightButton && m_popupMenu)
        m_popupMenu->popup(global);
}

} // namespace moravel
