#include "forms/ff_about.h"

#include "controls/wallpaper.h"
#include "platform/application.h"
#include "platform/bevel.h"
#include "platform/bmp_qt.h"
#include "platform/fonts.h"
#include "platform/grain.h"
#include "platform/toolbar_button.h"
#include "resources/resources.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace moravel {

namespace {
// A label without background, so the tiles show between its letters. It
// grows to the right of the given left edge when its text needs more width.
QLabel *transparentLabel(QWidget *parent, const QString &caption, int left, int top, int width, int height)
{
    auto *label = new QLabel(caption, parent);
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(left, top, std::max(width, label->fontMetrics().horizontalAdvance(caption) + 1), height);
    return label;
}

// The frame that the window manager puts around a window; none before it is first shown.
QMargins frameMarginsOf(const QWidget *window)
{
    return window && window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}
} // namespace

Tf_about::Tf_about(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    initResources();
    // The window description: a fixed frame with only the close box, client
    // area 343 x 222, font Arial -11 px.
    setWindowTitle(QStringLiteral("About Moravel..."));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(343, 222);
    setSizeGripEnabled(false);
    setFont(arialFont(11));

    Wallpaper1 = new TWallpaper(this);
    Wallpaper1->setGeometry(0, 0, 343, 222);
    Wallpaper1->setAlign(TAlign::alClient);
    Wallpaper1->setBevelInner(TBevelCut::bvRaised);
    Wallpaper1->setBevelOuter(TBevelCut::bvLowered);
    Wallpaper1->setColor(Qt::white);
    Wallpaper1->setWallpaper(grainTexture());

    // AutoSize: the control takes the picture's size.
    Image1 = new QLabel(Wallpaper1);
    const QPixmap title = QPixmap::fromImage(loadBmp(QStringLiteral(":/title.bmp")));
    Image1->setPixmap(title);
    Image1->setGeometry(32, 8, 279, 170);
    if (!title.isNull())
        Image1->resize(title.size());

    // Made after the picture, so it is drawn over the picture's edges.
    Bevel1 = new TBevel(Wallpaper1);
    Bevel1->setGeometry(32, 8, 281, 169);

    Label1 = transparentLabel(Wallpaper1, QStringLiteral("Version 2.0"), 32, 184, 56, 14);
    Label2 = transparentLabel(Wallpaper1, QStringLiteral("Date of creation: 15.IV.2001"), 32, 200, 135, 14);

    ToolbarButton971 = new TToolbarButton97(Wallpaper1);
    ToolbarButton971->setText(QStringLiteral("OK"));
    ToolbarButton971->setGlyph(loadBmp(QStringLiteral(":/glyph_arrow.bmp")));
    ToolbarButton971->setGeometry(264, 192, 49, 22);
    connect(ToolbarButton971, &QToolButton::clicked, this,
            [this] { guarded([this] { ToolbarButton971Click(ToolbarButton971); }); });
}

void Tf_about::setVisible(bool visible)
{
    // Centred on the screen on every showing, frame included, not over the
    // owner as a dialog would be by default. Before the first showing the
    // frame is not known yet; the owner's, drawn by the same window manager,
    // stands in for it.
    if (visible && !isVisible()) {
        if (const QScreen *screen = QWidget::screen()) {
            QMargins frame = frameMarginsOf(this);
            if (frame.isNull() && parentWidget())
                frame = frameMarginsOf(parentWidget()->window());
            const QRect area = screen->geometry();
            const QSize outer = size().grownBy(frame);
            move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        }
    }
    QDialog::setVisible(visible);
}

void Tf_about::ToolbarButton971Click(QObject *)
{
    // A close request on a modal dialog ends it with the cancel result.
    close();
}

void Tf_about::keyPressEvent(QKeyEvent *event)
{
    // Only "OK" and the frame's close box end this window; Escape and Enter
    // do nothing here, as on any other window of the program.
    QWidget::keyPressEvent(event);
}

} // namespace moravel
