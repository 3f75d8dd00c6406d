// Tool panels: the menu entries show and hide them, the floating close
// button hides them and clears the mark, and the menu opens on every part.

#include "tests/support/main_window_fixture.h"

#include "platform/tool_panel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace moravel::test {
namespace {

// Exercises the three tool panels through what a user touches: menu entries, the floating close
// button, docking and right clicks. A panel's visibility and the check mark of its menu entry have
// to agree whichever side made the change. After a panel changes between docked and floating, the
// tests process events before they look at it, because the window system and the layout need a
// turn first.
TEST_F(MainWindowTest, MenuEntriesToggleTheirPanels)
{
    const std::pair<QAction *, TToolbar97 *> pairs[] = {
        {window->mnu_count, window->tb_count}, {window->mnu_paint, window->tb_paint}, {window->mnu_view, window->tb_view}};
    for (const auto &[entry, panel] : pairs) {
        entry->trigger();
        EXPECT_FALSE(entry->isChecked());
        EXPECT_FALSE(panel->isVisible());
        entry->trigger();
        EXPECT_TRUE(entry->isChecked());
        EXPECT_TRUE(panel->isVisible());
    }
}

TEST_F(MainWindowTest, FloatingPanelsCloseByTheirButton)
{
    TToolbar97 *panel = window->tb_view;
    panel->setFloating(true);
    QCoreApplication::processEvents();
    // The button is found by its object name, so renaming it breaks this lookup.
    auto *close = panel->findChild<QToolButton *>("closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(window->ed_re_min->font(), window->font()); // a window of its own keeps the font
    close->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(window->mnu_view->isChecked());
    window->mnu_view->trigger();
    EXPECT_TRUE(panel->isVisible());
    // Hiding and showing again must not dock the panel.
    EXPECT_TRUE(panel->isFloating());
    EXPECT_TRUE(window->mnu_view->isChecked());

    panel->setFloating(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(close->isVisible()); // a docked panel shows its grip only
}

TEST_F(MainWindowTest, PanelsWearTheButtonFaceDockedAndFloating)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    ASSERT_NE(face, QColor(Qt::white)); // the window's own colour, which panels must not take
    // A spot on each panel with no control on it, in panel coordinates.
    const std::pair<TToolbar97 *, QPoint> spots[] = {
        {window->tb_count, {3, 62}}, {window->tb_paint, {3, 40}}, {window->tb_view, {3, 40}}};
    for (const auto &[panel, spot] : spots) {
        // The spots count from the panel's top edge, but the body starts below the grip, so the
        // grip's height comes off y.
        const QPoint inBody = spot - QPoint(0, TToolbar97::kGripHeight);
        // A control at the spot would show its own colour and make the pixel checks below
        // meaningless.
        ASSERT_EQ(panel->body()->childAt(inBody), nullptr) << panel->windowTitle().toStdString();
        const QImage docked = window->grab().toImage();
        // Comparing the names leaves alpha out and prints readable colours when the check fails.
        EXPECT_EQ(docked.pixelColor(panel->body()->mapTo(window.get(), inBody)).name().toStdString(),
                  face.name().toStdString())
            << "docked " << panel->windowTitle().toStdString();

        panel->setFloating(true);
        QCoreApplication::processEvents();
        // A floating panel is a window of its own and missing from a grab of the main window, so
        // the panel itself is grabbed.
        const QImage floating = panel->grab().toImage();
        EXPECT_EQ(floating.pixelColor(panel->body()->mapTo(panel, inBody)).name().toStdString(),
                  face.name().toStdString())
            << "floating " << panel->windowTitle().toStdString();
        panel->setFloating(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(MainWindowTest, PanelsDockOnEitherSide)
{
    window->addDockWidget(Qt::LeftDockWidgetArea, window->tb_view);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->dockWidgetArea(window->tb_view), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(window->tb_view->isVisible());
}

TEST_F(MainWindowTest, RightClicksOpenThePopupMenu)
{
    struct Target {
        QWidget *widget;
        QPoint at;
    };
    const Target targets[] = {{window->img, {10, 10}},
                              {window->tb_count->body(), {40, 180}},
                              {window.get(), {40, 300}}}; // the dock below the panel
    for (const Target &t : targets) {
        bool opened = false;
        // Queued before the click, since an open menu may hold up the code that follows; it notes
        // that the menu is up and closes it again.
        QTimer::singleShot(0, [&] {
            opened = window->pm->isVisible();
            window->pm->close();
        });
        // The picture opens the menu from its own mouse handling, so it gets a press and a
        // release; the other targets get the context menu event.
        if (t.widget == window->img) {
            QMouseEvent press(QEvent::MouseButtonPress, t.at, t.widget->mapToGlobal(t.at), Qt::RightButton,
                              Qt::RightButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, t.at, t.widget->mapToGlobal(t.at), Qt::RightButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(t.widget, &press);
            QApplication::sendEvent(t.widget, &release);
        } else {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, t.at, t.widget->mapToGlobal(t.at));
            QApplication::sendEvent(t.widget, &menu);
        }
        // Gives the timer its turn while opened, which it captures by reference, still exists.
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened) << t.widget->metaObject()->className();
    }
}

} // namespace
} // namespace moravel::test
