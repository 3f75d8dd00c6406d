/*
 * Builds a small fixed-size window that a running job drives through Show, SetCaption and
 * SetPosition. The constructor creates the child widgets, and the other methods use them without
 * checks. A click on the cancel button only sets a flag in f_main; the window stays open.
 */
#include "forms/ff_progress.h"

#include "forms/ff_main.h"
#include "controls/wallpaper.h"
#include "platform/application.h"
#include "platform/fonts.h"
#include "platform/grain.h"
#include "platform/toolbar_button.h"
#include "resources/resources.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace moravel {

Tf_progress::Tf_progress(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    initResources();
    // The window description: no frame, 165 x 49, font arial -11 px in black.
    setFixedSize(165, 49);
    setFont(arialFont(11));
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);

    // Qt's parent chain owns the widgets: wp belongs to this window and the others to wp, so no
    // destructor is needed.
    wp = new TWallpaper(this);
    wp->setGeometry(0, 0, 165, 49);
    wp->setAlign(TAlign::alClient);
    wp->setBevelInner(TBevelCut::bvRaised);
    wp->setBevelOuter(TBevelCut::bvLowered);
    wp->setWallpaper(grainTexture());

    pb = new QProgressBar(wp);
    pb->setGeometry(8, 24, 150, 16);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    lab = new QLabel(QStringLiteral("Generating fractal..."), wp);
    lab->setGeometry(8, 8, 96, 14);
    lab->setAutoFillBackground(false);
    lab->setAttribute(Qt::WA_TranslucentBackground);

    btn_cancel = new TToolbarButton97(wp);
    btn_cancel->setText(QStringLiteral("x"));
    btn_cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btn_cancel->setFont(arialFont(11, true));
    btn_cancel->setGeometry(142, 4, 15, 17);
    connect(btn_cancel, &QToolButton::clicked, this, [this] { guarded([this] { btn_cancelClick(btn_cancel); }); });
}

void Tf_progress::Show()
{
    // The owner's screen comes first, so both appear on the same monitor. On a 1920 x 1080 screen
    // at (0, 0) the centre is (959, 539) and the window goes to (877, 515).
    if (const QScreen *screen = (parentWidget() ? parentWidget()->screen() : QWidget::screen())) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}

void Tf_progress::SetCaption(const char *text) { lab->setText(QString::fromUtf8(text)); }

// QProgressBar ignores a value outside 0 to 100, so the bar then keeps its last position.
void Tf_progress::SetPosition(std::int32_t position) { pb->setValue(position); }

void Tf_progress::btn_cancelClick(QObject *)
{
    // Through the main window variable, not the owner: there is one flag for all runs.
    f_main->cancel = true;
}

} // namespace moravel
