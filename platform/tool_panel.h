#pragma once

// A dockable tool panel. Docked on either side of the main window it shows a
// drag grip along its top; dragged off, it floats with its caption and a
// close button "x", whose click hides it and then calls OnClose. The controls
// lie on body() at fixed positions measured from the panel's top-left corner.

#include <QDockWidget>
#include <QImage>

#include <functional>

class QMenu;

namespace moravel {

class PanelTitleBar;

class TToolbar97 : public QDockWidget {
    Q_OBJECT
public:
    // Height of the grip strip above the body while docked.
    static constexpr int kGripHeight = 9;

    TToolbar97(const QString &caption, int width, int height, QWidget *parent = nullptr);

    // The parent for the controls. Its origin lies kGripHeight below the
    // panel's top, so a control at panel position (x, y) sits at (x, y - kGripHeight).
    QWidget *body() const { return m_body; }
    // Places a control at its position within the panel.
    void place(QWidget *control, int left, int top, int width, int height);

    std::function<void()> OnClose;
    void setPopupMenu(QMenu *menu);
    // The close button's action: hide, then report it.
    void closeByButton();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QWidget *m_body = nullptr;
    PanelTitleBar *m_titleBar = nullptr;
    QMenu *m_popupMenu = nullptr;
};

} // namespace moravel

class QMainWindow;

namespace moravel {

// One side of the main window on which tool panels dock. It paints nothing
// itself: the main window tiles Background over the side's area.
class TDock97 : public QObject {
    Q_OBJECT
public:
    TDock97(Qt::DockWidgetArea position, QMainWindow *window);

    Qt::DockWidgetArea Position() const { return m_position; }
    QImage Background;

    // Docks panel below the panels already on this side.
    void add(TToolbar97 *panel);
    // The side's current extent in the window's coordinates (empty when no
    // panel is docked there).
    QRect area() const;

private:
    Qt::DockWidgetArea m_position;
    QMainWindow *m_window;
};

} // namespace moravel
