// The main window as it opens: sizes, positions, texts, menu marks, cursor.

#include "tests/support/main_window_fixture.h"

#include "platform/cursors.h"
#include "platform/tool_panel.h"
#include "platform/toolbar_button.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace moravel::test {
namespace {

// Pins down the main window as it opens, before any command has run: geometry, texts, menu marks,
// bitmaps and cursor. Control positions are compared in panel coordinates, which this helper works
// out for the layout table. Two further tests check that the closed kind box has room for its
// captions, and that glyphIcon cuts a strip into a normal and a disabled image. The expected
// numbers are exact pixels, so a change of font, style or layout shows up here first.
QRect inPanel(const QWidget *control, const TToolbar97 *panel)
{
    // mapTo adds up the offsets of the widgets in between, and it needs panel to be an ancestor of
    // control.
    return QRect(control->mapTo(panel, QPoint(0, 0)), control->size());
}

TEST_F(MainWindowTest, OpensWithTheDescribedLayout)
{
    EXPECT_EQ(window->windowTitle(), "Moravel");
    EXPECT_EQ(window->size(), QSize(543, 380));
    // The picture fills the space between the docks: 84 + 380 + 79 = 543, the window's width.
    EXPECT_EQ(window->img->geometry(), QRect(84, 0, 380, 380));
    EXPECT_EQ(window->tb_count->geometry(), QRect(0, 0, 84, 194));
    EXPECT_EQ(window->tb_paint->geometry(), QRect(464, 0, 79, 145));
    // Starts at 145, right where the Painting panel above it ends.
    EXPECT_EQ(window->tb_view->geometry(), QRect(464, 145, 79, 180));
    EXPECT_EQ(window->font().family(), "Arial");
    EXPECT_EQ(window->font().pixelSize(), 11);

    struct Placement {
        QWidget *control;
        TToolbar97 *panel;
        QRect rect;
    };
    Tf_main &w = *window;
    // The controls of a panel are stacked without gaps, so each top is the previous top plus its
    // height: 11 + 22 = 33, then 33 + 21 = 54. The last one ends 2 pixels above the panel's lower
    // edge, as with 171 + 21 = 192 of 194. A changed height therefore moves every entry below it
    // in that panel.
    const Placement placements[] = {
        {w.cbx, w.tb_count, {2, 11, 80, 22}},       {w.btn_count, w.tb_count, {9, 33, 66, 21}},
        {w.tbsep2, w.tb_count, {2, 54, 80, 6}},     {w.lab_re_c, w.tb_count, {31, 60, 22, 14}},
        {w.ed_re_c, w.tb_count, {9, 74, 66, 21}},   {w.lab_im_c, w.tb_count, {32, 95, 19, 14}},
        {w.ed_im_c, w.tb_count, {9, 109, 66, 21}},  {w.Label1, w.tb_count, {20, 130, 44, 14}},
        {w.ed_iter, w.tb_count, {8, 144, 67, 21}},  {w.tbsep4, w.tb_count, {2, 165, 80, 6}},
        {w.btn_save, w.tb_count, {9, 171, 66, 21}}, {w.btn_color, w.tb_paint, {6, 11, 66, 21}},
        {w.tbsep1, w.tb_paint, {2, 32, 75, 6}},     {w.Label10, w.tb_paint, {28, 38, 23, 14}},
        {w.edr, w.tb_paint, {6, 52, 66, 21}},       {w.Label8, w.tb_paint, {22, 73, 34, 14}},
        {w.edg, w.tb_paint, {6, 87, 66, 21}},       {w.Label9, w.tb_paint, {27, 108, 25, 14}},
        {w.edb, w.tb_paint, {6, 122, 66, 21}},      {w.btn_zoomout, w.tb_view, {2, 11, 75, 21}},
        {w.tbsep3, w.tb_view, {2, 32, 75, 6}},      {w.Label7, w.tb_view, {23, 38, 32, 14}},
        {w.ed_re_min, w.tb_view, {6, 52, 66, 21}},  {w.Label6, w.tb_view, {21, 73, 36, 14}},
        {w.ed_re_max, w.tb_view, {6, 87, 66, 21}},  {w.Label5, w.tb_view, {25, 108, 29, 14}},
        {w.ed_im_min, w.tb_view, {6, 122, 66, 21}}, {w.Label4, w.tb_view, {23, 143, 33, 14}},
        {w.ed_im_max, w.tb_view, {6, 157, 66, 21}},
    };
    for (const Placement &p : placements) {
        const QRect actual = inPanel(p.control, p.panel);
        if (qobject_cast<QLabel *>(p.control)) {
            // Labels size themselves to their text, from the given left edge.
            EXPECT_EQ(actual.topLeft(), p.rect.topLeft()) << p.control->objectName().toStdString();
            EXPECT_EQ(actual.height(), p.rect.height());
            EXPECT_GE(actual.width(), p.rect.width());
            // The width of a text varies a little with the font rendering, so up to 6 pixels more
            // are accepted.
            EXPECT_LE(actual.width(), p.rect.width() + 6);
        } else {
            EXPECT_EQ(actual, p.rect) << p.control->metaObject()->className();
        }
    }
}

TEST_F(MainWindowTest, OpensWithTheDefaultTextsAndMarks)
{
    Tf_main &w = *window;
    EXPECT_EQ(w.cbx->currentIndex(), 0);
    EXPECT_EQ(w.cbx->currentText(), "Julia");
    EXPECT_EQ(w.cbx->count(), 3);
    EXPECT_EQ(w.cbx->itemText(1), "Mandelbrot^2");
    EXPECT_EQ(w.cbx->itemText(2), "Mandelbrot^3");
    EXPECT_FALSE(w.cbx->isEditable());

    const std::pair<QLineEdit *, const char *> texts[] = {
        {w.ed_re_c, "0.104945"}, {w.ed_im_c, "0.788569"}, {w.ed_iter, "100"},  {w.edr, "1"},
        {w.edg, "1"},            {w.edb, "10"},           {w.ed_re_min, "-1.4"}, {w.ed_re_max, "1.4"},
        {w.ed_im_min, "-1.4"},   {w.ed_im_max, "1.4"},
    };
    // Compared as text, not as numbers: "1.40" in place of "1.4" would fail.
    for (const auto &[field, text] : texts)
        EXPECT_EQ(field->text(), text);

    const std::pair<QLabel *, const char *> captions[] = {
        {w.lab_re_c, "Re c"}, {w.lab_im_c, "Im c"},     {w.Label1, "Iterations"}, {w.Label10, "Red*"},
        {w.Label8, "Green*"}, {w.Label9, "Blue*"},      {w.Label7, "min Re"},     {w.Label6, "max Re"},
        {w.Label5, "min Im"}, {w.Label4, "max Im"},
    };
    for (const auto &[lab, caption] : captions) {
        EXPECT_EQ(lab->text(), caption);
        // A label must not paint a background of its own, so that the panel's face shows through.
        EXPECT_FALSE(lab->autoFillBackground());
    }
    EXPECT_EQ(w.btn_count->text(), "Count");
    EXPECT_EQ(w.btn_color->text(), "Paint");
    EXPECT_EQ(w.btn_save->text(), "Save");
    EXPECT_EQ(w.btn_zoomout->text(), "Zoom out");
    EXPECT_EQ(w.btn_count->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(w.btn_count->icon().isNull());

    const QList<QAction *> entries = w.pm->actions();
    // The indexing below relies on this count, so the test stops here if it is wrong.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0], w.mnu_count);
    EXPECT_EQ(entries[3], w.N1);
    EXPECT_TRUE(w.N1->isSeparator());
    EXPECT_EQ(entries[4]->text(), "About Moravel");
    // The marks match the panels, which are all visible at the start, as checked below.
    for (QAction *entry : {w.mnu_count, w.mnu_paint, w.mnu_view}) {
        EXPECT_TRUE(entry->isChecked());
        EXPECT_TRUE(entry->shortcut().isEmpty());
    }
    EXPECT_EQ(w.mnu_count->text(), "Main properties");
    EXPECT_EQ(w.mnu_paint->text(), "Painting");
    EXPECT_EQ(w.mnu_view->text(), "View");
    for (TToolbar97 *panel : {w.tb_count, w.tb_paint, w.tb_view}) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isFloating());
    }
}

TEST_F(MainWindowTest, StartsWithAWhitePictureUnderTheZoomCursor)
{
    // There is no picture yet, though the control already looks white; the grab at the end of this
    // test checks that look.
    EXPECT_EQ(window->img->Picture(), nullptr);
    // The grey bitmap starts as a single white pixel, so a Paint before the first Count has
    // something to colour.
    EXPECT_EQ(window->bmp_gray->Width(), 1);
    EXPECT_EQ(window->bmp_gray->Height(), 1);
    EXPECT_EQ(window->bmp_color->Width(), 1);
    EXPECT_EQ(window->bmp_gray->Pixel(0, 0), 0xffffffu);
    EXPECT_FALSE(window->dragging);
    EXPECT_FALSE(window->cancel);

    ASSERT_TRUE(Screen::hasCursor(crZoom));
    const QCursor cursor = window->img->cursor();
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    // The hot spot is the pixel that counts as the mouse position, here near the top left of the
    // 32x32 image.
    EXPECT_EQ(cursor.hotSpot(), QPoint(4, 4));
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));

    const QImage shown = window->grab().toImage();
    // The picture starts at x = 84, so this is the middle of its 380x380 area.
    EXPECT_EQ(shown.pixelColor(84 + 190, 190), QColor(Qt::white));
}

TEST_F(MainWindowTest, TheClosedKindBoxShowsEveryCaptionWhole)
{
    QComboBox *box = window->cbx;
    ASSERT_EQ(box->size(), QSize(80, 22));
    QStyleOptionComboBox option;
    // initFrom takes over the general widget state such as rectangle, font and palette; what is
    // special to a combo box is set by hand.
    option.initFrom(box);
    option.editable = false;
    const QStyle *style = box->style();
    // The style is asked for the rectangles it would use for this very box, so a change of style
    // is measured too.
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    EXPECT_TRUE(box->rect().contains(field));
    EXPECT_TRUE(box->rect().contains(arrow));
    EXPECT_FALSE(field.intersects(arrow));
    EXPECT_GE(arrow.width(), 8); // room for the arrow itself
    // The caption is drawn one pixel in from either side of the field.
    const int textWidth = field.width() - 2;

    QList<QImage> shown;
    for (int i = 0; i < box->count(); ++i) {
        const QString caption = box->itemText(i);
        EXPECT_LE(box->fontMetrics().horizontalAdvance(caption), textWidth) << caption.toStdString();
        // A closed box paints the current entry alone, so each one has to be selected before the
        // grab.
        box->setCurrentIndex(i);
        shown << box->grab().toImage();
    }
    box->setCurrentIndex(0);
    // Guards the indexes 1 and 2 used below.
    ASSERT_EQ(shown.size(), 3);
    // The two Mandelbrot kinds differ only in their last character.
    EXPECT_NE(shown[1], shown[2]);
}

TEST(GlyphIcon, SplitsTheStripAndMasksTheBottomLeftColour)
{
    // Two glyphs of 2x2 pixels side by side. The format has no alpha channel, so any transparency
    // in the icon must come from the masking.
    QImage strip(4, 2, QImage::Format_RGB32);
    strip.fill(Qt::yellow);                 // the transparent colour (bottom-left)
    strip.setPixel(0, 0, qRgb(0, 0, 0));    // normal glyph
    // x = 2 in the strip is x = 0 of the second glyph.
    strip.setPixel(2, 0, qRgb(128, 128, 128)); // greyed glyph
    const QIcon icon = glyphIcon(strip, 2);
    const QImage normal = icon.pixmap(QSize(2, 2), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(2, 2), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.pixel(0, 0), qRgb(0, 0, 0));
    // This pixel kept the yellow fill, so it must come out fully transparent.
    EXPECT_EQ(qAlpha(normal.pixel(1, 1)), 0);
    EXPECT_EQ(disabled.pixel(0, 0), qRgb(128, 128, 128));
    // Corresponds to (3, 0) in the strip, also yellow: the second glyph is masked as well.
    EXPECT_EQ(qAlpha(disabled.pixel(1, 0)), 0);
}

} // namespace
} // namespace moravel::test
