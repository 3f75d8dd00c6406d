// The backdrop panel's tiling and the progress window it fills.

#include "tests/support/main_window_fixture.h"

#include "controls/wallpaper.h"
#include "platform/grain.h"
#include "platform/toolbar_button.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace moravel::test {
namespace {

// Checks the tiled backdrop at three levels: the arithmetic of layoutTiles as plain numbers, a
// TWallpaper grabbed and sampled pixel by pixel, and the progress window with its child controls.
// The 165 by 49 panel and the 53 by 37 tile recur at each level, so changing either size affects
// the table, the sampled pixels and the geometry checks together. Only the last test needs the
// main window, because the cancel button reports through a flag there.
TEST(TileLayout, CoversTheAreaInsideTheBevels)
{
    struct Case {
        int width, height, frame, tileW, tileH;
        QRect inner;
        int columns, rows;
    };
    // Each expected count is the whole tiles that fit plus one: 161 / 53 + 1 = 4 columns and 45 /
    // 37 + 1 = 2 rows. For the inner width of -2, division truncating toward zero still gives 0 +
    // 1 = 1.
    const Case cases[] = {
        {165, 49, 2, 53, 37, {2, 2, 161, 45}, 4, 2},   // the progress window
        {343, 222, 2, 53, 37, {2, 2, 339, 218}, 7, 6}, // the About window
        {110, 78, 2, 53, 37, {2, 2, 106, 74}, 3, 3},   // an exact multiple adds one clipped tile
        {20, 20, 2, 53, 37, {2, 2, 16, 16}, 1, 1},     // one tile larger than the area
        {2, 2, 2, 53, 37, {2, 2, -2, -2}, 1, 1},       // nothing inside: still no negative count
    };
    for (const Case &c : cases) {
        const TileLayout t = layoutTiles(c.width, c.height, c.frame, c.tileW, c.tileH);
        EXPECT_EQ(t.inner, c.inner) << c.width;
        EXPECT_EQ(t.columns, c.columns) << c.width;
        EXPECT_EQ(t.rows, c.rows) << c.width;
        // Fatal on a mismatch, since the checks below index into the list.
        ASSERT_EQ(t.origins.size(), std::size_t(c.columns * c.rows));
        EXPECT_EQ(t.origins.front(), c.inner.topLeft());
        if (c.rows > 1) {
            EXPECT_EQ(t.origins[1], c.inner.topLeft() + QPoint(0, c.tileH)); // columns first, top to bottom
        }
    }
    // A tile without width gives an empty list instead of a division by zero.
    EXPECT_EQ(layoutTiles(100, 100, 2, 0, 37).origins.size(), 0u);
}

QImage render(QWidget &widget)
{
    // RGB32 makes pixels compare exactly with qRgb values; the sampled coordinates assume a device
    // pixel ratio of 1.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(Wallpaper, TilesInsideItsBevelsAndLeavesThemIntact)
{
    TWallpaper panel;
    panel.resize(165, 49);
    panel.setBevelInner(TBevelCut::bvRaised);
    panel.setBevelOuter(TBevelCut::bvLowered);
    panel.setColor(Qt::red);
    QImage tile(53, 37, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    // One green pixel marks each tile's origin; plain blue would look the same at any offset.
    tile.setPixel(0, 0, qRgb(0, 255, 0));
    panel.setWallpaper(tile);
    EXPECT_EQ(panel.frameWidth(), 2);
    const QImage shown = render(panel);
    EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 255, 0));       // tiles start at the inner corner
    EXPECT_EQ(shown.pixel(2 + 53, 2 + 37), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(162, 46), qRgb(0, 0, 255));    // last inner pixel
    EXPECT_NE(shown.pixel(163, 47), qRgb(0, 0, 255));    // the bevels stay
    EXPECT_NE(shown.pixel(0, 0), qRgb(0, 0, 255));

    panel.setWallpaper(std::nullopt); // an empty picture: the plain panel
    const QImage plain = render(panel);
    // With tiles this pixel was blue, so red shows that the picture is gone.
    EXPECT_EQ(plain.pixel(80, 20), qRgb(255, 0, 0));
    panel.setWallpaper(QImage());     // a picture of size 0 as well
    EXPECT_EQ(render(panel).pixel(80, 20), qRgb(255, 0, 0));
}

TEST(Wallpaper, StartsWithThePanelDefaults)
{
    // Declared before the panel so that the panel is destroyed first; the owner would otherwise
    // delete a child living on the stack.
    QWidget owner;
    owner.resize(200, 100);
    TWallpaper panel(&owner);
    EXPECT_EQ(panel.Align(), TAlign::alTop);
    EXPECT_EQ(panel.BevelOuter(), TBevelCut::bvRaised);
    EXPECT_EQ(panel.BevelInner(), TBevelCut::bvNone);
    EXPECT_EQ(panel.BevelWidth(), 1);
    EXPECT_EQ(panel.BorderWidth(), 0);
    EXPECT_FALSE(panel.Wallpaper().has_value());
    EXPECT_EQ(panel.width(), 200);
    panel.setAlign(TAlign::alClient);
    owner.show();
    owner.resize(300, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 300, 150));
}

TEST_F(MainWindowTest, ProgressWindowFollowsItsDescription)
{
    Tf_progress progress(window.get());
    EXPECT_TRUE(progress.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(progress.size(), QSize(165, 49));
    EXPECT_EQ(progress.wp->geometry(), QRect(0, 0, 165, 49));
    EXPECT_EQ(progress.wp->BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(progress.wp->BevelOuter(), TBevelCut::bvLowered);
    ASSERT_TRUE(progress.wp->Wallpaper().has_value());
    EXPECT_EQ(progress.wp->Wallpaper()->size(), QSize(53, 37));
    EXPECT_EQ(progress.lab->geometry(), QRect(8, 8, 96, 14));
    EXPECT_EQ(progress.lab->text(), "Generating fractal...");
    EXPECT_EQ(progress.btn_cancel->geometry(), QRect(142, 4, 15, 17));
    EXPECT_EQ(progress.btn_cancel->text(), "x");
    EXPECT_TRUE(progress.btn_cancel->font().bold());
    EXPECT_EQ(progress.pb->geometry(), QRect(8, 24, 150, 16));
    EXPECT_EQ(progress.pb->minimum(), 0);
    EXPECT_EQ(progress.pb->maximum(), 100);

    progress.Show();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(window->isEnabled()); // modeless
    const QRect screen = progress.screen()->geometry();
    // Integer centres can differ by one pixel through rounding.
    EXPECT_LE(std::abs(progress.geometry().center().x() - screen.center().x()), 1);

    // "x" only raises the flag: the window stays up, the text and bar unchanged.
    progress.pb->setValue(42);
    progress.btn_cancel->click();
    EXPECT_TRUE(window->cancel);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.pb->value(), 42);
    // The flag belongs to the main window and outlasts the click, so it is cleared by hand.
    window->cancel = false;
}

} // namespace
} // namespace moravel::test
