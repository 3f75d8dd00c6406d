// The About window: its layout and looks, the ways it ends, a fresh centred
// window on every opening, and a running Count held while it is up.

#include "tests/support/main_window_fixture.h"

#include "controls/wallpaper.h"
#include "forms/ff_about.h"
#include "platform/bevel.h"
#include "platform/bmp_qt.h"
#include "platform/grain.h"
#include "platform/toolbar_button.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <functional>
#include <ostream>

// Points in failure messages as x,y rather than bytes.
static void PrintTo(const QPoint &point, std::ostream *out) { *out << point.x() << "," << point.y(); }

namespace moravel::test {
namespace {

class AboutWindowTest : public MainWindowTest {
protected:
    // Runs action on the About window once its modal loop is running. Should
    // the action leave the window open by mistake, a watchdog closes it, so a
    // failing test ends instead of waiting for ever.
    void whenAboutIsUp(std::function<void(Tf_about *)> action)
    {
        QTimer::singleShot(0, window.get(), [action = std::move(action)] {
            auto *about = qobject_cast<Tf_about *>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr) << "no modal About window";
            action(about);
        });
        QTimer::singleShot(5000, window.get(), [] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the About window was still open";
                modal->close();
            }
        });
    }

    static QPoint centredOnScreen(const QWidget *w)
    {
        const QRect area = w->screen()->geometry();
        const QSize outer = w->frameGeometry().size();
        return {area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2};
    }
};

TEST_F(AboutWindowTest, HasTheDescribedFrameAndFont)
{
    Tf_about about(window.get());
    EXPECT_EQ(about.parentWidget(), window.get());
    EXPECT_EQ(about.windowTitle(), "About Moravel...");
    EXPECT_EQ(about.size(), QSize(343, 222));
    EXPECT_EQ(about.minimumSize(), QSize(343, 222)); // fixed size
    EXPECT_EQ(about.maximumSize(), QSize(343, 222));
    EXPECT_FALSE(about.isSizeGripEnabled());
    const Qt::WindowFlags flags = about.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(about.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(about.font().family(), "Arial");
    EXPECT_EQ(about.font().pixelSize(), 11);
}

TEST_F(AboutWindowTest, LaysOutItsControlsOnTheBackdrop)
{
    Tf_about about(window.get());
    about.show();
    QCoreApplication::processEvents();

    TWallpaper *wp = about.Wallpaper1;
    EXPECT_EQ(wp->parentWidget(), &about);
    EXPECT_EQ(wp->geometry(), QRect(0, 0, 343, 222));
    EXPECT_EQ(wp->Align(), TAlign::alClient);
    EXPECT_EQ(wp->BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(wp->BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(wp->BevelWidth(), 1);
    EXPECT_EQ(wp->BorderWidth(), 0);
    EXPECT_EQ(wp->Color(), QColor(Qt::white));
    ASSERT_TRUE(wp->Wallpaper().has_value());
    EXPECT_EQ(*wp->Wallpaper(), grainTexture());

    // Everything else lies on the backdrop, in this order from the bottom up.
    const QList<QWidget *> onBackdrop = wp->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    const QList<QWidget *> order{about.Image1, about.Bevel1, about.Label1, about.Label2, about.ToolbarButton971};
    EXPECT_EQ(onBackdrop, order);

    EXPECT_EQ(about.Image1->geometry(), QRect(32, 8, 279, 170));
    ASSERT_FALSE(about.Image1->pixmap().isNull());
    EXPECT_EQ(about.Image1->pixmap().size(), QSize(279, 170));
    // The frame starts at the picture's corner, 2 wider and 1 less high.
    EXPECT_EQ(about.Bevel1->geometry(),
              QRect(about.Image1->pos(), about.Image1->size() + QSize(2, -1)));
    EXPECT_TRUE(about.Bevel1->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(about.ToolbarButton971->geometry(), QRect(264, 192, 49, 22));

    struct Caption {
        QLabel *label;
        const char *text;
        QRect rect;
    };
    const Caption captions[] = {
        {about.Label1, "Version 2.0", {32, 184, 56, 14}},
        {about.Label2, "Date of creation: 15.IV.2001", {32, 200, 135, 14}},
    };
    for (const Caption &c : captions) {
        EXPECT_EQ(c.label->text(), c.text);
        EXPECT_FALSE(c.label->autoFillBackground());
        EXPECT_TRUE(c.label->testAttribute(Qt::WA_TranslucentBackground));
        // Labels size themselves to their text, from the given left edge.
        const QRect actual = c.label->geometry();
        EXPECT_EQ(actual.topLeft(), c.rect.topLeft()) << c.text;
        EXPECT_EQ(actual.height(), c.rect.height()) << c.text;
        EXPECT_GE(actual.width(), c.rect.width()) << c.text;
        EXPECT_GT(actual.width(), c.label->fontMetrics().horizontalAdvance(c.label->text())) << c.text;
    }

    TToolbarButton97 *ok = about.ToolbarButton971;
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(ok->autoRaise()); // not opaque
    EXPECT_EQ(ok->iconSize(), QSize(11, 18));
    EXPECT_FALSE(ok->icon().isNull());
}

TEST_F(AboutWindowTest, ShowsTilesBetweenTheLettersAndTheFrameOverThePicture)
{
    Tf_about about(window.get());
    about.show();
    QCoreApplication::processEvents();
    const QImage shown = about.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(343, 222));
    // The tiles start inside the two bevels, 2 pixels from the edge.
    const QImage tile = grainTexture().convertToFormat(QImage::Format_RGB32);
    auto tileAt = [&](int x, int y) { return tile.pixel((x - 2) % tile.width(), (y - 2) % tile.height()); };

    // Inside each label most pixels are the backdrop's, the rest the letters.
    for (const QLabel *label : {about.Label1, about.Label2}) {
        int backdrop = 0, letters = 0;
        const QRect r = label->geometry();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                (shown.pixel(x, y) == tileAt(x, y) ? backdrop : letters)++;
        EXPECT_GT(backdrop, r.width() * r.height() / 2) << label->text().toStdString();
        EXPECT_GT(letters, 20) << label->text().toStdString();
    }

    // The etched frame: dark along the picture's top and left edges, light
    // along its own bottom and right, the picture's last row left below it.
    const QColor dark = about.palette().color(QPalette::Dark), light = about.palette().color(QPalette::Light);
    const QRect frame = about.Bevel1->geometry();
    struct Probe {
        QPoint at;
        QRgb colour;
    };
    const Probe probes[] = {
        {frame.topLeft(), dark.rgb()},
        {{frame.center().x(), frame.top()}, dark.rgb()},
        {{frame.left(), frame.center().y()}, dark.rgb()},
        {{frame.right() - 1, frame.center().y()}, dark.rgb()},
        {{frame.center().x(), frame.bottom() - 1}, dark.rgb()},
        {{frame.center().x(), frame.top() + 1}, light.rgb()},
        {{frame.left() + 1, frame.center().y()}, light.rgb()},
        {{frame.right(), frame.center().y()}, light.rgb()},
        {{frame.center().x(), frame.bottom()}, light.rgb()},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(shown.pixel(p.at), p.colour) << p.at.x() << "," << p.at.y();
    const QImage picture = about.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint belowFrame(frame.center().x(), frame.bottom() + 1);
    EXPECT_EQ(shown.pixel(belowFrame), picture.pixel(belowFrame - about.Image1->pos()));

    // The glyph's ground, the colour of its bottom-left pixel, is transparent.
    const QImage arrow = loadBmp(QStringLiteral(":/glyph_arrow.bmp"));
    const QRgb ground = arrow.pixel(0, arrow.height() - 1);
    const QRect button = about.ToolbarButton971->geometry();
    int groundPixels = 0;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            groundPixels += shown.pixel(x, y) == ground;
    EXPECT_EQ(groundPixels, 0);
}

TEST_F(AboutWindowTest, OkAndTheCloseBoxEndItWithTheCancelResult)
{
    struct Ending {
        const char *name;
        std::function<void(Tf_about *)> end;
    };
    const Ending endings[] = {
        {"OK", [](Tf_about *about) { about->ToolbarButton971->click(); }},
        {"close box", [](Tf_about *about) { about->windowHandle()->close(); }},
        {"close event", [](Tf_about *about) {
             QCloseEvent close;
             QCoreApplication::sendEvent(about, &close);
         }},
        {"reject", [](Tf_about *about) { about->reject(); }},
    };
    for (const Ending &ending : endings) {
        Tf_about about(window.get());
        bool stayedOpen = false;
        whenAboutIsUp([&](Tf_about *shown) {
            // Escape and Enter, which would end an ordinary dialog, do not end this one.
            for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(shown, &press);
            }
            stayedOpen = shown->isVisible();
            ending.end(shown);
        });
        EXPECT_EQ(about.exec(), QDialog::Rejected) << ending.name;
        EXPECT_TRUE(stayedOpen) << ending.name;
        EXPECT_FALSE(about.isVisible()) << ending.name;
    }
}

TEST_F(AboutWindowTest, EveryChoiceOfTheMenuEntryBuildsAFreshCentredWindow)
{
    // Away from the middle, so that centred over the owner is not centred on the screen.
    window->move(5, 5);
    QCoreApplication::processEvents();
    const QStringList fieldsBefore{window->ed_iter->text(), window->ed_re_min->text(), window->edr->text()};
    QPointer<Tf_about> first;
    whenAboutIsUp([&](Tf_about *about) {
        first = about;
        EXPECT_EQ(about->parentWidget(), window.get());
        EXPECT_EQ(about->pos(), centredOnScreen(about));
        about->setProperty("seen", true);
        about->move(about->pos() + QPoint(-100, 57));
        about->ToolbarButton971->click();
    });
    window->mnu_about->trigger();
    EXPECT_TRUE(first.isNull()); // destroyed once it was closed
    EXPECT_EQ(window->findChild<Tf_about *>(), nullptr);

    bool second = false;
    whenAboutIsUp([&](Tf_about *about) {
        second = true;
        EXPECT_FALSE(about->property("seen").isValid());
        EXPECT_EQ(about->pos(), centredOnScreen(about));
        about->windowHandle()->close();
    });
    window->mnu_about->trigger();
    EXPECT_TRUE(second);
    EXPECT_EQ(window->findChild<Tf_about *>(), nullptr);

    // Nothing else in the program changed.
    EXPECT_EQ((QStringList{window->ed_iter->text(), window->ed_re_min->text(), window->edr->text()}), fieldsBefore);
    for (QAction *entry : {window->mnu_count, window->mnu_paint, window->mnu_view})
        EXPECT_TRUE(entry->isChecked());
    EXPECT_TRUE(window->tb_count->isVisible());
    EXPECT_EQ(window->img->Picture(), nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Records whether a window has been blocked by a modal one and released again.
class BlockWatcher : public QObject {
public:
    explicit BlockWatcher(QWidget *watched) { watched->installEventFilter(this); }
    QList<QEvent::Type> changes;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
            changes << event->type();
        return false;
    }
};

TEST_F(AboutWindowTest, HoldsARunningCountUntilItIsClosed)
{
    resizePicture(120, 80);
    window->ed_iter->setText("3000");

    std::unique_ptr<BlockWatcher> progressWatch, mainWatch;
    int barWhenOpened = -1, barWhenClosed = -1;
    bool aboutShown = false;
    std::vector<int> barsAfterwards;
    std::function<void()> recordBar;
    recordBar = [&] {
        if (Tf_progress *progress = progressWindow()) {
            barsAfterwards.push_back(progress->pb->value());
            duringNextMessages(recordBar);
        }
    };

    // At the run's first message processing, choose the menu entry, as a
    // user who opened the menu during the Count would.
    duringNextMessages([&] {
        Tf_progress *progress = progressWindow();
        ASSERT_NE(progress, nullptr);
        ASSERT_TRUE(progress->isVisible());
        progressWatch = std::make_unique<BlockWatcher>(progress);
        mainWatch = std::make_unique<BlockWatcher>(window.get());
        barWhenOpened = progress->pb->value();
        whenAboutIsUp([&](Tf_about *about) {
            aboutShown = true;
            EXPECT_EQ(QApplication::activeModalWidget(), about);
            EXPECT_EQ(progressWatch->changes, QList<QEvent::Type>{QEvent::WindowBlocked});
            EXPECT_EQ(mainWatch->changes, QList<QEvent::Type>{QEvent::WindowBlocked});
            // Let the About window's own loop run a while: the run stays where it was.
            QTimer::singleShot(100, about, [&, about] {
                ASSERT_NE(progressWindow(), nullptr);
                barWhenClosed = progressWindow()->pb->value();
                about->ToolbarButton971->click();
                duringNextMessages(recordBar);
            });
        });
        window->mnu_about->trigger();
    });
    window->btn_countClick(nullptr);

    ASSERT_TRUE(aboutShown);
    EXPECT_LT(barWhenOpened, 5);
    EXPECT_EQ(barWhenClosed, barWhenOpened);
    EXPECT_EQ(mainWatch->changes, (QList<QEvent::Type>{QEvent::WindowBlocked, QEvent::WindowUnblocked}));
    EXPECT_EQ(progressWatch->changes, (QList<QEvent::Type>{QEvent::WindowBlocked, QEvent::WindowUnblocked}));
    // The run resumed after the window closed and went on to its end.
    ASSERT_FALSE(barsAfterwards.empty());
    EXPECT_GT(barsAfterwards.back(), 90);
    EXPECT_EQ(progressWindow(), nullptr);
    ASSERT_NE(window->img->Picture(), nullptr);
    EXPECT_EQ(window->img->Picture()->Width(), 120);
    EXPECT_EQ(window->img->Picture()->Height(), 80);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
} // namespace moravel::test
