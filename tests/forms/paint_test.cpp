// The Paint command and the colouriser job behind it.

#include "tests/support/main_window_fixture.h"

#include "core/colour.h"
#include "engine/paint_fractal.h"
#include "platform/exceptions.h"

#include <QLabel>
#include <QProgressBar>

namespace moravel::test {
namespace {

// Checks that Paint turns the grey picture into a coloured one pixel by pixel, taking the expected
// values from the same colour function the job uses. The tests reach the job through the button,
// its handler or a direct call to PaintFractal. The fixture's duringNextMessages runs a callback
// while the job handles messages, so a test can resize, cancel or start a Count halfway through.
// Grey input lies in bmp_gray, coloured output goes to bmp_color, and the handler then draws that
// into the shown picture.
std::uint32_t expectedColour(std::uint8_t grey, double red, double green, double blue)
{
    const ColourResult c = colourPixel(grey, red, green, blue);
    return colourValue(c.r, c.g, c.b);
}

TEST_F(MainWindowTest, PaintColoursTheGreyPictureWithTheFactors)
{
    resizePicture(60, 40);
    window->btn_countClick(nullptr);
    window->btn_color->click();
    ASSERT_TRUE(errors.isEmpty());
    int differences = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t want = expectedColour(window->bmp_gray->Red(x, y), 1, 1, 10);
            differences += window->bmp_color->Pixel(x, y) != want || window->img->Picture()->Pixel(x, y) != want;
        }
    EXPECT_EQ(differences, 0);
    // White is 255 and the blue factor 10: 2550 keeps 246 in its low byte, so blue wraps around
    // and is not clamped to 255.
    EXPECT_EQ(window->img->Picture()->Pixel(0, 0), colourValue(255, 255, 246));
}

TEST_F(MainWindowTest, FactorsMayUseOneCommaAsTheDecimalPoint)
{
    struct Case {
        const char *text;
        double factor;
    };
    // Reading stops at the second comma or at a stray letter, a leading blank is skipped, and an
    // empty field counts as 0.
    for (const Case c : {Case{"0,5", 0.5}, Case{"1,5,2", 1.5}, Case{"", 0}, Case{" 2e0x", 2}}) {
        window->edr->setText(c.text);
        window->btn_colorClick(nullptr);
        EXPECT_EQ(window->bmp_color->Pixel(0, 0), expectedColour(255, c.factor, 1, 10)) << c.text;
    }
}

TEST_F(MainWindowTest, PaintBeforeAnyCountColoursTheOneWhitePixel)
{
    EXPECT_TRUE(PaintFractal(window.get(), 1, 1, 10));
    EXPECT_EQ(window->bmp_color->Width(), 1);
    EXPECT_EQ(window->bmp_color->Pixel(0, 0), colourValue(255, 255, 246));

    // The handler lays the 1x1 result over a white picture of the control's size, so just the
    // corner pixel changes.
    window->btn_colorClick(nullptr);
    const TBitmap *picture = window->img->Picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 380);
    EXPECT_EQ(picture->Pixel(0, 0), colourValue(255, 255, 246));
    EXPECT_EQ(picture->Pixel(1, 0), 0xffffffu);
    EXPECT_EQ(picture->Pixel(379, 379), 0xffffffu);
}

TEST_F(MainWindowTest, PaintDrawsUnstretchedOverAPictureOfAnotherSize)
{
    // The window grows during the Count: the picture is larger than the grey one.
    resizePicture(40, 30);
    window->ed_iter->setText("20");
    duringNextMessages([&] { resizePicture(80, 60); });
    window->btn_countClick(nullptr);
    ASSERT_EQ(window->img->Picture()->Width(), 80);
    // This copy has to be taken before Paint draws into the same picture.
    const QImage stretched = window->img->Picture()->image();
    window->btn_colorClick(nullptr);
    const TBitmap *picture = window->img->Picture();
    // (39, 29) is the last pixel that the 40x30 colour picture covers.
    EXPECT_EQ(picture->Pixel(39, 29), expectedColour(window->bmp_gray->Red(39, 29), 1, 1, 10));
    EXPECT_EQ(picture->image().pixel(70, 50), stretched.pixel(70, 50)); // the rest stays grey
    EXPECT_EQ(picture->image().pixel(50, 10), stretched.pixel(50, 10));

    // Now smaller: the colour picture is clipped.
    duringNextMessages([&] { resizePicture(20, 10); });
    window->btn_countClick(nullptr);
    window->btn_colorClick(nullptr);
    EXPECT_EQ(window->img->Picture()->Width(), 20);
    EXPECT_EQ(window->bmp_color->Width(), 80);
}

TEST_F(MainWindowTest, CancelledPaintLeavesThePicture)
{
    resizePicture(30, 20);
    window->btn_countClick(nullptr);
    const QImage before = window->img->Picture()->image();
    duringNextMessages([&] {
        // A failed ASSERT leaves the lambda alone, not the test around it.
        ASSERT_NE(progressWindow(), nullptr);
        EXPECT_EQ(progressWindow()->lab->text(), "Painting fractal...");
        progressWindow()->btn_cancel->click();
    });
    window->btn_colorClick(nullptr);
    EXPECT_EQ(window->img->Picture()->image(), before);
    // The flag must be down again, or the next job would start out cancelled.
    EXPECT_FALSE(window->cancel);
    EXPECT_EQ(progressWindow(), nullptr);
    // The first column is coloured, the rest still white from the resize.
    EXPECT_EQ(window->bmp_color->Pixel(0, 5), expectedColour(window->bmp_gray->Red(0, 5), 1, 1, 10));
    EXPECT_EQ(window->bmp_color->Pixel(1, 5), 0xffffffu);
}

TEST_F(MainWindowTest, PaintProgressAndCancelAfterTheLastColumn)
{
    window->bmp_gray->SetSize(380, 2);
    window->bmp_gray->SetPixel(379, 1, greyColour(40)); // not white: shows the last column coloured
    std::vector<int> positions;
    // Each callback serves one round of messages, so it registers itself again; it is a named
    // std::function because a lambda cannot refer to itself.
    std::function<void()> record = [&] {
        if (Tf_progress *progress = progressWindow()) {
            positions.push_back(progress->pb->value());
            if (positions.size() == 380)
                window->cancel = true;
            duringNextMessages(record);
        }
    };
    duringNextMessages(record);
    // The flag goes up in the 380th round, when no column is left, and the result must still be
    // false.
    EXPECT_FALSE(PaintFractal(window.get(), 1, 1, 1)); // every column done, then cancelled
    ASSERT_EQ(positions.size(), 380u);
    EXPECT_EQ(positions[0], 0);
    // The bar reads 49 at index 190 of 380, not 50, and ends at 99, so a change in the rounding
    // shows up here.
    EXPECT_EQ(positions[190], 49);
    EXPECT_EQ(positions[379], 99);
    EXPECT_EQ(window->bmp_color->Pixel(379, 1), expectedColour(40, 1, 1, 1));
}

TEST_F(MainWindowTest, PaintErrorsReachTheErrorDisplay)
{
    // g = 255 everywhere after a resize: 255 * 1e17 does not fit a 64-bit integer.
    window->bmp_gray->SetSize(3, 3);
    window->bmp_gray->SetPixel(0, 0, greyColour(92)); // 92e17 still fits
    window->edb->setText("1e17");
    window->btn_color->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front(), "Invalid floating point operation.");
    // The first pixel was written before the next one, with 255e17, raised the error; finished
    // work stays in bmp_color.
    EXPECT_EQ(window->bmp_color->Pixel(0, 0) & 0xffff, colourValue(92, 92, 0) & 0xffff);
    EXPECT_EQ(progressWindow(), nullptr);

    window->bmp_gray->SetSize(0, 3);
    // Called directly, the exception reaches the test instead of the error display.
    EXPECT_THROW(PaintFractal(window.get(), 1, 1, 1), EZeroDivide);
    window->bmp_gray->SetSize(3, 0);
    EXPECT_TRUE(PaintFractal(window.get(), 1, 1, 1)); // height 0 is no error
}

TEST_F(MainWindowTest, CountNestedInPaintChangesTheRemainingColumns)
{
    resizePicture(50, 50);
    window->btn_countClick(nullptr);
    window->ed_iter->setText("-1"); // all white
    // Runs after the first column: the nested Count swaps the 50x50 grey picture for a 90x20 one.
    duringNextMessages([&] {
        resizePicture(90, 20);
        window->btn_countClick(nullptr);
    });
    EXPECT_TRUE(PaintFractal(window.get(), 1, 0, 0));
    EXPECT_EQ(window->bmp_color->Width(), 50); // keeps the size it had at the start
    EXPECT_EQ(window->bmp_color->Height(), 50);
    EXPECT_EQ(window->bmp_color->Pixel(49, 10), colourValue(255, 0, 0)); // from the new grey picture
    EXPECT_EQ(window->bmp_color->Pixel(49, 30), 0xffffffu);              // beyond its height: untouched
}

} // namespace
} // namespace moravel::test
