/*
 * Builds a dock widget with its own title bar and a fixed-size body, and attaches such panels to
 * one side of a main window. The title bar follows the panel's topLevelChanged signal, switching
 * between grip and caption as the panel docks or floats. A click on its button goes back to the
 * panel, which hides itself and reports through OnClose. The dock keeps no list of panels: it
 * hands them to the window and works out its area from where the central widget currently lies.
 */
#include "platform/tool_panel.h"

#include "platform/application.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace moravel {

// The panel's title bar: a grip while docked, caption and "x" while floating.
// Mouse presses fall through to the dock widget, which drags it.
class PanelTitleBar : public QWidget {
public:
    explicit PanelTitleBar(TToolbar97 *panel) : QWidget(panel), m_panel(panel)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(3, 1, 1, 1);
        layout->setSpacing(2);
        m_caption = new QLabel(panel->windowTitle(), this);
        QFont bold = m_caption->font();
        bold.setBold(true);
        m_caption->setFont(bold);
        // The label would otherwise take the presses that have to reach the title bar for
        // dragging.
        m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_close = new QToolButton(this);
        m_close->setText(QStringLiteral("x"));
        m_close->setAutoRaise(true);
        m_close->setFixedSize(13, 13);
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setObjectName(QStringLiteral("closeButton"));
        layout->addWidget(m_caption, 1);
        layout->addWidget(m_close);
        connect(m_close, &QToolButton::clicked, panel, [panel] { guarded([panel] { panel->closeByButton(); }); });
        connect(panel, &QDockWidget::topLevelChanged, this, [this] { updateState(); });
        // The signal comes only on a change, so the initial state has to be set here.
        updateState();
    }

    QSize sizeHint() const override
    {
        // The docked height equals what the constructor takes off the body: a panel of height 100
        // has a body of 91 and a grip of 9.
        return {m_panel->width(), m_panel->isFloating() ? 16 : TToolbar97::kGripHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_panel->isFloating()) {
            painter.fillRect(rect(), palette().color(QPalette::Highlight).darker(110));
            return;
        }
        // Two raised bars across the top, the classic toolbar grip.
        for (int y : {2, 5}) {
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(2, y, width() - 3, y);
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(2, y + 1, width() - 3, y + 1);
        }
    }

private:
    void updateState()
    {
        const bool floating = m_panel->isFloating();
        m_caption->setVisible(floating);
        m_close->setVisible(floating);
        QPalette p = m_caption->palette();
        p.setColor(QPalette::WindowText, floating ? Qt::white : palette().color(QPalette::WindowText));
        m_caption->setPalette(p);
        // The size hint differs between docked and floating, so the layout has to ask for it
        // again.
        updateGeometry();
        update();
    }

    TToolbar97 *m_panel;
    QLabel *m_caption;
    QToolButton *m_close;
};

TToolbar97::TToolbar97(const QString &caption, int width, int height, QWidget *parent)
    : QDockWidget(caption, parent)
{
    setObjectName(caption);
    // A tool panel wears the button face, docked or floating: docked it must
    // not take on the colour of the window it sits in.
    QPalette face = palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(face);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_body = new QWidget(this);
    m_body->setFixedSize(width, height - kGripHeight);
    m_body->setAutoFillBackground(true);
    setAutoFillBackground(true);
    setWidget(m_body);
    m_titleBar = new PanelTitleBar(this);
    setTitleBarWidget(m_titleBar);
    setFixedWidth(width);
}

void TToolbar97::place(QWidget *control, int left, int top, int width, int height)
{
    control->setParent(m_body);
    // A control at panel top 30 lands at 21 in the body. Changing a widget's parent hides it, so
    // one placed after the body is on screen needs a show() of its own.
    control->setGeometry(left, top - kGripHeight, width, height);
}

void TToolbar97::setPopupMenu(QMenu *menu) { m_popupMenu = menu; }

void TToolbar97::closeByButton()
{
    // Hidden first, so OnClose already finds the panel closed.
    hide();
    if (OnClose)
        OnClose();
}

void TToolbar97::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_popupMenu)
        m_popupMenu->popup(event->globalPos());
    // Accepted even without a menu; otherwise the event would travel on from a docked panel to the
    // main window, which has a context menu of its own.
    event->accept();
}

} // namespace moravel

#include <QMainWindow>

namespace moravel {

TDock97::TDock97(Qt::DockWidgetArea position, QMainWindow *window)
    : QObject(window), m_position(position), m_window(window)
{
}

void TDock97::add(TToolbar97 *panel) { m_window->addDockWidget(m_position, panel, Qt::Vertical); }

QRect TDock97::area() const
{
    const QWidget *centre = m_window->centralWidget();
    if (!centre)
        return {};
    const int top = centre->y(), height = centre->height();
    if (m_position == Qt::LeftDockWidgetArea)
        return QRect(0, top, centre->x(), height);
    // QRect::right() is the last column inside, hence the 1: a centre at x 100 and 600 wide ends
    // at 699, so in a window 800 wide this side starts at 700 and is 100 wide. Any position other
    // than left ends up here.
    const int left = centre->geometry().right() + 1;
    return QRect(left, top, m_window->width() - left, height);
}

} // namespace moravel
