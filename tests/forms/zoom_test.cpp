// Rubber-band zoom and Zoom out, driven by mouse events on the picture.

#include "tests/support/main_window_fixture.h"

#include "platform/canvas.h"
#include "platform/decimal_separator.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

namespace moravel::test {
namespace {

class ZoomTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window->ed_iter->setText("5"); // the renders are not the point here
    }

    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
    {
        QMouseEvent event(type, at, window->img->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(window->img, &event);
    }

    // Press, moves with the button held, release: what Qt delivers for a drag.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, button, button, from);
        send(QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2);
        send(QEvent::MouseMove, Qt::NoButton, button, to);
        send(QEvent::MouseButtonRelease, button, Qt::NoButton, to);
    }

    QStringList view() const
    {
        return {window->ed_re_min->text(), window->ed_re_max->text(), window->ed_im_min->text(),
                window->ed_im_max->text()};
    }
};

TEST_F(ZoomTest, DragZoomsIntoTheSelectedArea)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    ASSERT_EQ(view(), QStringList({"-2", "2", "-2", "2"}));
    const TBitmap *before = window->img->Picture();
    ASSERT_NE(before, nullptr);
    drag({64, 32}, {192, 96});
    EXPECT_EQ(view(), QStringList({"-1", "1", "0.5", "1.5"}));
    EXPECT_FALSE(window->dragging);
    EXPECT_NE(window->img->Picture(), nullptr);
    EXPECT_EQ(window->img->Picture()->Width(), 256);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ZoomTest, ClicksAndReversedDragsChangeNothing)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    const QImage shown = window->img->Picture()->image();
    const std::pair<QPoint, QPoint> drags[] = {
        {{100, 100}, {100, 100}}, // a click
        {{192, 96}, {64, 32}},    // up and to the left
        {{64, 32}, {64, 96}},     // ends on the start column
        {{64, 32}, {192, 32}},    // ends on the start row
        {{64, 96}, {192, 32}},    // up and to the right
    };
    for (const auto &[from, to] : drags) {
        drag(from, to);
        EXPECT_EQ(view(), QStringList({"-2", "2", "-2", "2"}));
        // No render, and no stray band left in the picture.
        EXPECT_EQ(window->img->Picture()->image(), shown) << from.x() << "," << from.y();
    }
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(ZoomTest, ADragLeavingThePictureZoomsBeyondTheView)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    drag({128, 128}, {320, 300});
    EXPECT_EQ(view(), QStringList({"0", "3", "-2.6875", "0"}));
}

TEST_F(ZoomTest, ARightButtonDragZoomsAndThenOpensTheMenu)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    drag({64, 32}, {192, 96}, Qt::RightButton);
    EXPECT_EQ(view(), QStringList({"-1", "1", "0.5", "1.5"}));
    EXPECT_TRUE(window->pm->isVisible()); // opened after the zoom's handler returned
    window->pm->close();

    drag({64, 32}, {192, 96}, Qt::MiddleButton);
    EXPECT_EQ(window->ed_re_min->text(), "-0.5");
}

TEST_F(ZoomTest, TheBandIsErasedExactly)
{
    resizePicture(120, 90);
    window->btn_countClick(nullptr);
    const QImage original = window->img->Picture()->image();
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {50, 40});
    EXPECT_NE(window->img->Picture()->image(), original); // the band shows
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {-30, 200}); // reversed and outside
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {3, 3});
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {60, 60}); // a new press restarts
    EXPECT_EQ(window->img->Picture()->image(), original);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {20, 20});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {20, 20}); // no zoom
    EXPECT_EQ(window->img->Picture()->image(), original);
    EXPECT_EQ(window->ed_re_min->text(), "-1.4");
}

TEST_F(ZoomTest, AnArithmeticFaultEndsTheZoomWhereItHappens)
{
    // The four edges are written in the order min Re, max Re, min Im, max Im;
    // both maps are built before the first of them.
    const struct {
        const char *what;
        int size;
        QStringList typed;
        QPoint from, to;
        QString error;
        QStringList after;
    } cases[] = {
        // Horizontal: scale 3.4e308 / 380; edge 300 gives -1.7e308 + 300 * scale,
        // edge 400 gives about 1.88e308, beyond the largest double.
        {"max Re overflows", 380, {"-1.7e308", "1.7e308", "-1.4", "1.4"}, {300, 100}, {400, 200},
         "Floating point overflow.", {"9.8421052631579E307", "1.7e308", "-1.4", "1.4"}},
        // Vertical: edge 300 of 256 gives 1.7e308 - 300 * 3.4e308 / 256, below -1.79e308.
        {"min Im overflows", 256, {"-2", "2", "-1.7e308", "1.7e308"}, {64, 32}, {192, 300},
         "Floating point overflow.", {"-1", "1", "-1.7e308", "1.7e308"}},
        // The horizontal offset meets INF * 0.
        {"an infinite max Re", 256, {"-1.4", "+INF", "-1.4", "1.4"}, {64, 32}, {192, 96},
         "Invalid floating point operation.", {"-1.4", "+INF", "-1.4", "1.4"}},
        // Only the vertical map fails, yet no field is written.
        {"an infinite min Im", 256, {"-1.4", "1.4", "-INF", "1.4"}, {64, 32}, {192, 96},
         "Invalid floating point operation.", {"-1.4", "1.4", "-INF", "1.4"}},
    };
    for (const auto &c : cases) {
        resizePicture(c.size, c.size);
        setView(qPrintable(c.typed[0]), qPrintable(c.typed[1]), qPrintable(c.typed[2]), qPrintable(c.typed[3]));
        errors.clear();
        drag(c.from, c.to);
        EXPECT_EQ(errors.join('|').toStdString(), c.error.toStdString()) << c.what;
        EXPECT_EQ(view().join(' ').toStdString(), c.after.join(' ').toStdString()) << c.what;
        EXPECT_FALSE(window->dragging) << c.what;
    }
    // No Count ran: the grey bitmap still has its size from the start.
    EXPECT_EQ(window->bmp_gray->Width(), 1);
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(ZoomTest, TheScreenLosesTheBandWhenTheCountOfAZoomFails)
{
    resizePicture(120, 90);
    window->btn_countClick(nullptr);
    window->ed_iter->setText("0"); // the Count after the zoom ends with an error
    drag({10, 10}, {50, 40});
    ASSERT_EQ(errors.size(), 1);
    QCoreApplication::processEvents(); // the user dismisses the message
    const QImage bitmap = window->img->Picture()->image().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window->img->mapTo(window.get(), QPoint(0, 0));
    const QImage screen =
        window->screen()->grabWindow(window->winId(), at.x(), at.y(), 120, 90).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen, bitmap);
}

TEST(FocusRect, DrawingTwiceRestoresEveryPixel)
{
    TBitmap bitmap;
    bitmap.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            bitmap.SetPixel(x, y, std::uint32_t(x * 7 + y * 131) & 0xffffff);
    const QImage original = bitmap.image();
    const int rects[][4] = {{5, 5, 20, 15}, {20, 15, 5, 5}, {0, 0, 40, 30}, {-10, -10, 60, 50},
                            {3, 3, 4, 20},  {3, 3, 20, 4}, {7, 7, 7, 9},   {39, 29, 45, 40}};
    for (const auto &r : rects) {
        DrawFocusRect(bitmap, r[0], r[1], r[2], r[3]);
        if (r[0] != r[2] && r[1] != r[3] && r[0] >= 0 && r[0] < 40 && r[1] < 30) {
            EXPECT_NE(bitmap.image(), original) << r[0] << "," << r[1];
        }
        DrawFocusRect(bitmap, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(bitmap.image(), original) << r[0] << "," << r[1];
    }
    // A reversed rectangle draws the same outline as its normalised form.
    DrawFocusRect(bitmap, 20, 15, 5, 5);
    DrawFocusRect(bitmap, 5, 5, 20, 15);
    EXPECT_EQ(bitmap.image(), original);
}

TEST_F(ZoomTest, ZoomUsesTheControlsCurrentSize)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    window->resize(512, 256); // the picture is shown stretched until the next Count
    QCoreApplication::processEvents();
    ASSERT_EQ(window->img->width(), 512);
    EXPECT_EQ(window->img->Picture()->Width(), 256);
    drag({128, 32}, {384, 96});
    EXPECT_EQ(view(), QStringList({"-1", "1", "0.5", "1.5"}));
}

TEST_F(ZoomTest, ZoomOutRendersEvenWhenTheViewIsAlreadyTheSquare)
{
    resizePicture(64, 64);
    for (int i = 0; i < 2; ++i) {
        window->img->ClearPicture();
        window->btn_zoomoutClick(nullptr);
        EXPECT_EQ(view(), QStringList({"-2", "2", "-2", "2"}));
        EXPECT_NE(window->img->Picture(), nullptr);
    }
}

TEST_F(ZoomTest, FieldsAreReadWithACommaAndWrittenWithAPoint)
{
    resizePicture(256, 256);
    setView("-2,0", "2", "-2", "2");
    DecimalSeparator::setForTesting(",");
    drag({64, 32}, {192, 96});
    DecimalSeparator::setForTesting(".");
    EXPECT_EQ(view(), QStringList({"-1", "1", "0.5", "1.5"}));
}

TEST_F(ZoomTest, AZoomDuringARenderRunsItsOwnCount)
{
    resizePicture(256, 256);
    window->btn_zoomoutClick(nullptr);
    window->ed_iter->setText("200");
    bool zoomed = false;
    duringNextMessages([&] {
        drag({64, 32}, {192, 96});
        zoomed = window->img->Picture() != nullptr && window->ed_re_min->text() == "-1";
        resizePicture(100, 50); // the outer run now writes into a smaller bitmap
        window->btn_zoomoutClick(nullptr);
    });
    window->btn_countClick(nullptr);
    EXPECT_TRUE(zoomed);
    EXPECT_EQ(window->bmp_gray->Width(), 100);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ZoomTest, BeforeTheFirstCountTheBandMakesABlankPicture)
{
    EXPECT_EQ(window->img->Picture(), nullptr);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {30, 30});
    ASSERT_NE(window->img->Picture(), nullptr);
    EXPECT_EQ(window->img->Picture()->Width(), 380);
    EXPECT_EQ(window->img->Picture()->Pixel(200, 200), 0xffffffu);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {30, 30});
}

} // namespace
} // namespace moravel::test
