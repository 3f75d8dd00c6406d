#include "forms/ff_main.h"

#include "forms/ff_about.h"
#include "forms/ff_progress.h"
#include "engine/fault_exceptions.h"
#include "engine/generate_fractal.h"
#include "engine/paint_fractal.h"
#include "rows/row_pool.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/bmp_qt.h"
#include "platform/canvas.h"
#include "platform/cursors.h"
#include "platform/grain.h"
#include "platform/picture.h"
#include "platform/save_dialog.h"
#include "platform/tool_panel.h"
#include "platform/toolbar_button.h"
#include "resources/resources.h"
#include "view/axis_map.h"
#include "platform/decimal_separator.h"
#include "view/decimal_text.h"
#include "view/number_reader.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>

namespace moravel {

Tf_main *f_main = nullptr;

namespace {
std::string textOf(const QLineEdit *field) { return field->text().toStdString(); }

// Writes a field and shows its text from the start, as a person reads a number.
void setField(QLineEdit *field, const std::string &text)
{
    field->setText(QString::fromStdString(text));
    field->setCursorPosition(0);
}

// Writes a mapped edge, or raises the fault that stopped its computation.
void setMappedField(QLineEdit *field, MappedValue edge)
{
    throwIfFault(edge.fault);
    setField(field, FloatToPointStr(edge.value));
}
} // namespace

Tf_main::Tf_main(QWidget *owner) : QMainWindow(owner)
{
    m_rowPool = std::make_unique<RowPool>(rowThreadsFromEnvironment());
    initResources();
    createComponents();
    connectHandlers();
    DecimalSeparator::refreshFromSystem();

    QCursor zoom;
    if (LoadCursor(QStringLiteral(":/zoom_cursor.png"), 4, 4, &zoom))
        Screen::setCursor(crZoom, zoom);
    if (Screen::hasCursor(crZoom))
        img->setCursor(Screen::cursor(crZoom));

    bmp_color = new TBitmap;
    bmp_gray = new TBitmap;
    bmp_color->SetWidth(1);
    bmp_color->SetHeight(1);
    bmp_gray->SetWidth(1);
    bmp_gray->SetHeight(1);

    // Selecting this way fires no change handler; the Julia fields show anyway.
    cbx->setCurrentIndex(0);

    if (const QScreen *screen = QWidget::screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

Tf_main::~Tf_main()
{
    FormDestroy(this);
    cbx->setStyle(nullptr);
    setStyle(nullptr);
}

void Tf_main::connectHandlers()
{
    auto on = [this](auto handler) { return [this, handler] { guarded([&] { (this->*handler)(this); }); }; };
    connect(btn_count, &QToolButton::clicked, this, on(&Tf_main::btn_countClick));
    connect(btn_color, &QToolButton::clicked, this, on(&Tf_main::btn_colorClick));
    connect(btn_save, &QToolButton::clicked, this, on(&Tf_main::btn_saveClick));
    connect(btn_zoomout, &QToolButton::clicked, this, on(&Tf_main::btn_zoomoutClick));
    connect(cbx, &QComboBox::activated, this, on(&Tf_main::cbxChange));
    connect(mnu_about, &QAction::triggered, this, on(&Tf_main::mnu_aboutClick));

    // A checkable entry has already flipped its mark when it reports the
    // click; the handlers decide from the mark as it was, so restore it first.
    auto entry = [this](QAction *action, void (Tf_main::*handler)(QObject *)) {
        connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
            action->setChecked(!checked);
            guarded([&] { (this->*handler)(this); });
        });
    };
    entry(mnu_count, &Tf_main::mnu_countClick);
    entry(mnu_paint, &Tf_main::mnu_paintClick);
    entry(mnu_view, &Tf_main::mnu_viewClick);

    tb_count->OnClose = [this] { tb_countClose(tb_count); };
    tb_paint->OnClose = [this] { tb_paintClose(tb_paint); };
    tb_view->OnClose = [this] { tb_viewClose(tb_view); };

    img->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) { imgMouseDown(img, b, s, x, y); };
    img->OnMouseMove = [this](Qt::KeyboardModifiers s, int x, int y) { imgMouseMove(img, s, x, y); };
    img->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) { imgMouseUp(img, b, s, x, y); };
}

// ---- Count -----------------------------------------------------------------

void Tf_main::btn_countClick(QObject *)
{
    const std::int32_t kind = cbx->currentIndex();
    const std::int32_t width = img->width();
    const std::int32_t height = img->height();

    // The texts go to the reader as they stand: a comma ends the number here.
    const std::int32_t iterations = cAtol(textOf(ed_iter));
    const double re_c = cAtof(textOf(ed_re_c));
    const double im_c = cAtof(textOf(ed_im_c));
    const double re_min = cAtof(textOf(ed_re_min));
    const double re_max = cAtof(textOf(ed_re_max));
    const double im_min = cAtof(textOf(ed_im_min));
    const double im_max = cAtof(textOf(ed_im_max));

    if (GenerateFractal(this, re_min, re_max, im_min, im_max, re_c, im_c, iterations, width, height, kind)) {
        // The control may have changed its size while the run let messages through.
        const QRect destination(0, 0, img->width(), img->height());
        img->ClearPicture();
        const QRect source(0, 0, bmp_gray->Width(), bmp_gray->Height());
        CopyRect(img->Canvas(), destination, *bmp_gray, source);
    }
    img->Refresh();
}

void Tf_main::cbxChange(QObject *)
{
    const bool julia = cbx->currentIndex() == 0;
    lab_im_c->setVisible(julia);
    lab_re_c->setVisible(julia);
    ed_im_c->setVisible(julia);
    ed_re_c->setVisible(julia);
}

// ---- Tool panels -----------------------------------------------------------

void Tf_main::togglePanel(QAction *entry, TToolbar97 *panel)
{
    if (entry->isChecked()) {
        entry->setChecked(false);
        panel->setVisible(false);
    } else {
        entry->setChecked(true);
        panel->setVisible(true);
    }
}

void Tf_main::mnu_countClick(QObject *) { togglePanel(mnu_count, tb_count); }
void Tf_main::mnu_paintClick(QObject *) { togglePanel(mnu_paint, tb_paint); }
void Tf_main::mnu_viewClick(QObject *) { togglePanel(mnu_view, tb_view); }
void Tf_main::tb_countClose(QObject *) { mnu_count->setChecked(false); }
void Tf_main::tb_paintClose(QObject *) { mnu_paint->setChecked(false); }
void Tf_main::tb_viewClose(QObject *) { mnu_view->setChecked(false); }

// ---- Paint and Save --------------------------------------------------------

void Tf_main::btn_colorClick(QObject *)
{
    // One comma may stand for the decimal point in a factor.
    const double blue = cAtof(CommaToPoint(textOf(edb)));
    const double green = cAtof(CommaToPoint(textOf(edg)));
    const double red = cAtof(CommaToPoint(textOf(edr)));
    if (PaintFractal(this, red, green, blue))
        Draw(img->Canvas(), 0, 0, *bmp_color);
    img->Refresh();
}

void Tf_main::btn_saveClick(QObject *)
{
    if (!sd->Execute())
        return;
    SavePicture(sd->FileName);
}

void Tf_main::SavePicture(QString fileName)
{
    if (const TBitmap *picture = img->Picture())
        saveBmpFile(picture->image(), fileName);
}

// ---- Zoom ------------------------------------------------------------------

void Tf_main::drawBand()
{
    DrawFocusRect(img->Canvas(), drag_rect.Left, drag_rect.Top, drag_rect.Right, drag_rect.Bottom);
    m_bandStamp = img->changes();
}

void Tf_main::eraseBand()
{
    // Only where it is still there: a Count or Paint in between replaced it.
    if (m_bandStamp >= 0 && m_bandStamp == img->changes())
        DrawFocusRect(img->Canvas(), drag_rect.Left, drag_rect.Top, drag_rect.Right, drag_rect.Bottom);
    m_bandStamp = -1;
}

void Tf_main::imgMouseDown(QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // A press during a drag starts it again; its old band goes first.
    if (dragging) {
        eraseBand();
        img->Refresh();
    }
    dragging = true;
    drag_rect = {X, Y, X, Y};
}

void Tf_main::imgMouseMove(QObject *, Qt::KeyboardModifiers, int X, int Y)
{
    if (!dragging)
        return;
    eraseBand();
    drag_rect.Right = X;
    drag_rect.Bottom = Y;
    drawBand();
    img->Refresh();
}

void Tf_main::imgMouseUp(QObject *Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    dragging = false;
    if (drag_rect.Left >= drag_rect.Right || drag_rect.Top >= drag_rect.Bottom) {
        // No zoom: leave no stray band in the picture.
        eraseBand();
        img->Refresh();
        return;
    }
    eraseBand();

    const double re_min = cAtof(CommaToPoint(textOf(ed_re_min)));
    const double re_max = cAtof(CommaToPoint(textOf(ed_re_max)));
    const double im_min = cAtof(CommaToPoint(textOf(ed_im_min)));
    const double im_max = cAtof(CommaToPoint(textOf(ed_im_max)));

    // An arithmetic fault ends the zoom where it happens: a map that cannot
    // be built changes no field, and a failing edge leaves its field and
    // those after it as they were.
    const TAxisMap horizontal(0, img->width(), re_min, re_max);
    throwIfFault(horizontal.fault);
    const TAxisMap vertical(0, img->height(), im_max, im_min);
    throwIfFault(vertical.fault);

    setMappedField(ed_re_min, horizontal.PixelToValue(drag_rect.Left));
    setMappedField(ed_re_max, horizontal.PixelToValue(drag_rect.Right));
    setMappedField(ed_im_min, vertical.PixelToValue(drag_rect.Bottom));
    setMappedField(ed_im_max, vertical.PixelToValue(drag_rect.Top));

    btn_countClick(Sender);
}

void Tf_main::btn_zoomoutClick(QObject *Sender)
{
    setField(ed_re_min, "-2");
    setField(ed_re_max, "2");
    setField(ed_im_min, "-2");
    setField(ed_im_max, "2");
    btn_countClick(Sender);
}

std::unique_ptr<ProgressDisplay> Tf_main::NewProgressWindow() { return std::make_unique<Tf_progress>(this); }

// ---- About -----------------------------------------------------------------

void Tf_main::mnu_aboutClick(QObject *)
{
    // Built afresh and shown modally; a running job waits in its message
    // processing until the window is closed. The result does not matter.
    Tf_about f_about(this);
    f_about.exec();
}

// ---- The window ------------------------------------------------------------

void Tf_main::FormResize(QObject *) { repaint(); }

void Tf_main::FormDestroy(QObject *)
{
    delete bmp_gray;
    bmp_gray = nullptr;
    delete bmp_color;
    bmp_color = nullptr;
}

void Tf_main::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const TDock97 *side : {dock, dock2})
        tileArea(painter, side->area(), side->Background);
}

void Tf_main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    guarded([this] { FormResize(this); });
}

void Tf_main::contextMenuEvent(QContextMenuEvent *event)
{
    // The docks' free space; the picture and the panels open the menu themselves.
    pm->popup(event->globalPos());
    event->accept();
}

void Tf_main::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        DecimalSeparator::refreshFromSystem();
    QMainWindow::changeEvent(event);
}

} // namespace moravel
