// The main window's description: every component with its settings.

#include "forms/ff_main.h"

#include "platform/bitmap.h"
#include "platform/bmp_qt.h"
#include "platform/cursors.h"
#include "platform/fonts.h"
#include "platform/grain.h"
#include "platform/picture.h"
#include "platform/save_dialog.h"
#include "platform/tool_panel.h"
#include "platform/toolbar_button.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>

#include <algorithm>

namespace moravel {

namespace {
// The window's metrics on top of the application's style. Docks sit edge to
// edge. A closed combo box has a one-pixel frame and a ten-pixel drop-down
// button, which leave the 80-pixel kind box room for its longest caption in
// the window's font; the default frame and 19-pixel button cut "Mandelbrot^2"
// and "Mandelbrot^3" alike to "Mandelbro".
class MainWindowStyle : public QProxyStyle {
public:
    static constexpr int kComboFrame = 1;
    static constexpr int kComboButton = 10;

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_DockWidgetSeparatorExtent)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        if (control == CC_ComboBox && (part == SC_ComboBoxArrow || part == SC_ComboBoxEditField)) {
            const QRect inner = option->rect.adjusted(kComboFrame, kComboFrame, -kComboFrame, -kComboFrame);
            const QRect r = part == SC_ComboBoxArrow
                                ? QRect(inner.right() - kComboButton + 1, inner.top(), kComboButton, inner.height())
                                : inner.adjusted(0, 0, -kComboButton, 0);
            return visualRect(option->direction, option->rect, r);
        }
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
};

QLabel *label(TToolbar97 *panel, const QString &caption, int left, int top, int width, int height)
{
    auto *l = new QLabel(caption);
    l->setAutoFillBackground(false);
    l->setAttribute(Qt::WA_TranslucentBackground);
    // Labels size themselves to their text from the given left edge; the
    // given width is what the text needs in Arial at 96 dpi.
    panel->place(l, left, top, width, height);
    l->resize(std::max(width, l->fontMetrics().horizontalAdvance(caption) + 1), height);
    return l;
}

TEdit97 *edit(TToolbar97 *panel, const QString &text, int left, int top, int width)
{
    auto *e = new TEdit97;
    e->setText(text);
    panel->place(e, left, top, width, 21);
    return e;
}

TToolbarSep97 *separator(TToolbar97 *panel, int left, int top, int width)
{
    auto *s = new TToolbarSep97;
    panel->place(s, left, top, width, 6);
    return s;
}

TToolbarButton97 *button(TToolbar97 *panel, const QString &caption, const QString &glyph, int numGlyphs,
                         int left, int top, int width)
{
    auto *b = new TToolbarButton97;
    b->setText(caption);
    b->setGlyph(loadBmp(glyph), numGlyphs);
    panel->place(b, left, top, width, 21);
    return b;
}
} // namespace

void Tf_main::createComponents()
{
    setWindowTitle(QStringLiteral("Moravel"));
    setFont(arialFont(11));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // Panels and docks sit edge to edge beside the picture. (A style sheet
    // would do this too, but it cuts the children off from the window's font.)
    m_style = std::make_unique<MainWindowStyle>();
    setStyle(m_style.get());
    setDockOptions(QMainWindow::AnimatedDocks);

    dock = new TDock97(Qt::LeftDockWidgetArea, this);
    dock->Background = grainTexture();

    tb_count = new TToolbar97(QStringLiteral("Main properties"), 84, 194, this);
    btn_count = button(tb_count, QStringLiteral("Count"), QStringLiteral(":/glyph_count.bmp"), 2, 9, 33, 66);
    Label1 = label(tb_count, QStringLiteral("Iterations"), 20, 130, 44, 14);
    lab_im_c = label(tb_count, QStringLiteral("Im c"), 32, 95, 19, 14);
    lab_re_c = label(tb_count, QStringLiteral("Re c"), 31, 60, 22, 14);
    tbsep2 = separator(tb_count, 2, 54, 80);
    ed_iter = edit(tb_count, QStringLiteral("100"), 8, 144, 67);
    ed_im_c = edit(tb_count, QStringLiteral("0.788569"), 9, 109, 66);
    ed_re_c = edit(tb_count, QStringLiteral("0.104945"), 9, 74, 66);

    tb_paint = new TToolbar97(QStringLiteral("Painting"), 79, 145, this);
    btn_color = button(tb_paint, QStringLiteral("Paint"), QStringLiteral(":/glyph_paint.bmp"), 1, 6, 11, 66);
    tbsep1 = separator(tb_paint, 2, 32, 75);
    Label10 = label(tb_paint, QStringLiteral("Red*"), 28, 38, 23, 14);
    edb = edit(tb_paint, QStringLiteral("10"), 6, 122, 66);
    Label8 = label(tb_paint, QStringLiteral("Green*"), 22, 73, 34, 14);
    edr = edit(tb_paint, QStringLiteral("1"), 6, 52, 66);
    Label9 = label(tb_paint, QStringLiteral("Blue*"), 27, 108, 25, 14);
    edg = edit(tb_paint, QStringLiteral("1"), 6, 87, 66);

    tb_view = new TToolbar97(QStringLiteral("View"), 79, 180, this);
    ed_im_max = edit(tb_view, QStringLiteral("1.4"), 6, 157, 66);
    Label7 = label(tb_view, QStringLiteral("min Re"), 23, 38, 32, 14);
    ed_re_min = edit(tb_view, QStringLiteral("-1.4"), 6, 52, 66);
    Label6 = label(tb_view, QStringLiteral("max Re"), 21, 73, 36, 14);
    ed_re_max = edit(tb_view, QStringLiteral("1.4"), 6, 87, 66);
    Label5 = label(tb_view, QStringLiteral("min Im"), 25, 108, 29, 14);
    ed_im_min = edit(tb_view, QStringLiteral("-1.4"), 6, 122, 66);
    Label4 = label(tb_view, QStringLiteral("max Im"), 23, 143, 33, 14);

    img = new TImage(this);
    img->setMinimumSize(0, 0);
    setCentralWidget(img);

    dock2 = new TDock97(Qt::RightDockWidgetArea, this);
    dock2->Background = grainTexture();

    cbx = new QComboBox;
    cbx->addItems({QStringLiteral("Julia"), QStringLiteral("Mandelbrot^2"), QStringLiteral("Mandelbrot^3")});
    tb_count->place(cbx, 2, 11, 80, 22);
    // A widget's style does not pass to its children: the box takes the window's own.
    cbx->setStyle(m_style.get());

    btn_zoomout = button(tb_view, QStringLiteral("Zoom out"), QStringLiteral(":/glyph_zoomout.bmp"), 1, 2, 11, 75);

    pm = new QMenu(this);
    mnu_count = pm->addAction(QStringLiteral("Main properties"));
    mnu_paint = pm->addAction(QStringLiteral("Painting"));
    mnu_view = pm->addAction(QStringLiteral("View"));
    for (QAction *entry : {mnu_count, mnu_paint, mnu_view}) {
        entry->setCheckable(true);
        entry->setChecked(true);
    }
    tbsep3 = separator(tb_view, 2, 32, 75);
    btn_save = button(tb_count, QStringLiteral("Save"), QStringLiteral(":/glyph_save.bmp"), 1, 9, 171, 66);
    tbsep4 = separator(tb_count, 2, 165, 80);

    sd = new TSaveDialog(this);
    sd->DefaultExt = QStringLiteral("bmp");
    sd->Filter = {QStringLiteral("Bitmap files (*.bmp)"), QStringLiteral("All files (*.*)")};
    sd->FilterIndex = 1;

    N1 = pm->addSeparator();
    mnu_about = pm->addAction(QStringLiteral("About Moravel"));

    // Tab order within each panel.
    setTabOrder(cbx, ed_iter);
    setTabOrder(ed_iter, ed_im_c);
    setTabOrder(ed_im_c, ed_re_c);
    setTabOrder(edb, edr);
    setTabOrder(edr, edg);
    setTabOrder(ed_im_max, ed_re_min);
    setTabOrder(ed_re_min, ed_re_max);
    setTabOrder(ed_re_max, ed_im_min);

    for (TToolbar97 *panel : {tb_count, tb_paint, tb_view}) {
        panel->setPopupMenu(pm);
        // A floating panel is a window of its own, which would not inherit the font.
        panel->setFont(font());
    }
    img->setPopupMenu(pm);

    dock->add(tb_count);
    dock2->add(tb_paint);
    dock2->add(tb_view);

    resize(543, 380);
}

} // namespace moravel
