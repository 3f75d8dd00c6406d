#pragma once

// The main window: the picture between two docks of tool panels, the popup
// menu, and the Count, Paint, Save and zoom commands.

#include "engine/job_host.h"
#include "platform/rect.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QStyle;

namespace moravel {

class TBitmap;
class TDock97;
class TEdit97;
class TImage;
class TSaveDialog;
class TToolbar97;
class TToolbarButton97;
class TToolbarSep97;

class Tf_main : public QMainWindow, public JobHost {
    Q_OBJECT
public:
    explicit Tf_main(QWidget *owner);
    ~Tf_main() override;

    // Components, as the window description lays them out.
    TDock97 *dock;
    TToolbar97 *tb_count;
    TToolbarButton97 *btn_count;
    QLabel *Label1;
    QLabel *lab_im_c;
    QLabel *lab_re_c;
    TToolbarSep97 *tbsep2;
    TEdit97 *ed_iter;
    TEdit97 *ed_im_c;
    TEdit97 *ed_re_c;
    TToolbar97 *tb_paint;
    TToolbarButton97 *btn_color;
    TToolbarSep97 *tbsep1;
    QLabel *Label10;
    TEdit97 *edb;
    QLabel *Label8;
    TEdit97 *edr;
    QLabel *Label9;
    TEdit97 *edg;
    TToolbar97 *tb_view;
    TEdit97 *ed_im_max;
    QLabel *Label7;
    TEdit97 *ed_re_min;
    QLabel *Label6;
    TEdit97 *ed_re_max;
    QLabel *Label5;
    TEdit97 *ed_im_min;
    QLabel *Label4;
    TImage *img;
    TDock97 *dock2;
    QComboBox *cbx;
    TToolbarButton97 *btn_zoomout;
    QMenu *pm;
    QAction *mnu_count;
    QAction *mnu_paint;
    QAction *mnu_view;
    TToolbarSep97 *tbsep3;
    TToolbarButton97 *btn_save;
    TToolbarSep97 *tbsep4;
    TSaveDialog *sd;
    QAction *N1;
    QAction *mnu_about;

    // Event handlers; Sender is ignored, and other code may call them directly.
    void FormDestroy(QObject *Sender);
    void FormResize(QObject *Sender);
    void btn_countClick(QObject *Sender);
    void cbxChange(QObject *Sender);
    void mnu_countClick(QObject *Sender);
    void mnu_paintClick(QObject *Sender);
    void mnu_viewClick(QObject *Sender);
    void tb_countClose(QObject *Sender);
    void tb_paintClose(QObject *Sender);
    void tb_viewClose(QObject *Sender);
    void btn_colorClick(QObject *Sender);
    void btn_saveClick(QObject *Sender);
    void imgMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void btn_zoomoutClick(QObject *Sender);
    void mnu_aboutClick(QObject *Sender);

    // The window's state; the jobs resize and write the bitmaps and use the flag.
    TBitmap *bmp_color = nullptr;
    TBitmap *bmp_gray = nullptr;
    bool dragging = false;
    TRect drag_rect;
    bool cancel = false;

    // What the jobs use of the window.
    TBitmap &GreyBitmap() override { return *bmp_gray; }
    TBitmap &ColourBitmap() override { return *bmp_color; }
    bool &CancelFlag() override { return cancel; }
    RowPool &Rows() override { return *m_rowPool; }
    std::unique_ptr<ProgressDisplay> NewProgressWindow() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void createComponents();
    void connectHandlers();
    void SavePicture(QString fileName);
    void togglePanel(QAction *entry, TToolbar97 *panel);
    void drawBand();
    void eraseBand();

    // The worker threads of the Count job, shared by nested runs.
    std::unique_ptr<RowPool> m_rowPool;

    // The picture's change count right after the band was drawn, or none
    // while no band is shown; a band is erased only from the same picture.
    std::int64_t m_bandStamp = -1;

    // The window's own style (docks edge to edge, the combo box's thin frame),
    // released after the window and the box let go of it.
    std::unique_ptr<QStyle> m_style;
};

// The one main window, set at start-up.
extern Tf_main *f_main;

} // namespace moravel
