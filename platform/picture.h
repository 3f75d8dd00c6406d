#pragma once

// The picture control: an optional picture bitmap shown stretched over the
// whole control, and mouse events passed on to handlers.

#include "platform/bitmap.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;

namespace moravel {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);
    ~TImage() override;

    // The picture's bitmap, or null while the picture is empty.
    TBitmap *Picture() const { return m_picture.get(); }
    // Empties the picture.
    void ClearPicture();
    // The picture's bitmap to draw on; an empty picture first gets a white
    // bitmap of the control's current size. Every hand-out, like every
    // emptying, queues a repaint of the control.
    TBitmap &Canvas();
    // Repaints the control at once.
    void Refresh();
    // Counts every hand-out of the canvas and every emptying of the picture,
    // so a caller can tell whether the picture changed since it last drew.
    std::int64_t changes() const { return m_changes; }

    // Mouse handlers: button, modifiers and position in control coordinates.
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
    std::function<void(Qt::KeyboardModifiers, int, int)> OnMouseMove;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

    // Opened at the release point after the handler of a right-button release.
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pictureChanged();

    std::unique_ptr<TBitmap> m_picture;
    std::int64_t m_changes = 0;
    QMenu *m_popupMenu = nullptr;
};

} // namespace moravel
