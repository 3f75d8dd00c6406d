// The Count command: reading the fields, the picture it puts on screen,
// cancel, nested runs and errors.

#include "tests/support/main_window_fixture.h"

#include "engine/generate_fractal.h"
#include "engine/paint_fractal.h"
#include "core/render_core.h"
#include "platform/exceptions.h"
#include "platform/toolbar_button.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <clocale>
#include <new>
#include <string>
#include <vector>

namespace moravel::test {
namespace {

// The grey levels the renderer gives for a whole picture.
std::vector<std::uint8_t> expectedPicture(std::int32_t kind, double reMin, double reMax, double imMin,
                                          double imMax, double reC, double imC, std::int32_t iterations,
                                          std::int32_t width, std::int32_t height)
{
    const RunSteps steps = computeRunSteps(reMin, reMax, imMin, imMax, width, height);
    const RowParams params{kind, iterations, reC, imC, reMin, steps.dx, width};
    std::vector<std::uint8_t> levels(std::size_t(width) * height);
    double y = imMax;
    for (int i = 0; i < height; ++i) {
        renderRow(params, y, levels.data() + std::size_t(i) * width);
        y = advanceRow(y, steps.dy).value;
    }
    return levels;
}

TEST_F(MainWindowTest, CountPutsTheGreyPictureOnScreenAtTheControlsSize)
{
    window->btn_count->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_NE(window->img->Picture(), nullptr);
    EXPECT_EQ(window->img->Picture()->Width(), 380);
    EXPECT_EQ(window->img->Picture()->Height(), 380);
    EXPECT_EQ(progressWindow(), nullptr);

    const auto expected = expectedPicture(0, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 100, 380, 380);
    int differences = 0;
    for (int y = 0; y < 380; ++y)
        for (int x = 0; x < 380; ++x)
            differences += window->bmp_gray->Pixel(x, y) != greyColour(expected[std::size_t(y) * 380 + x])
                           || picturePixel(window->img, x, y) != expected[std::size_t(y) * 380 + x];
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(picturePixel(window->img, 0, 0), 255); // (-1.4, 1.4) starts outside
}

TEST_F(MainWindowTest, CountReadsTheFieldsWithTheCLibraryRules)
{
    // A comma ends a number in Count; "12abc" reads 12; the Julia constant is
    // read even while its fields are hidden.
    window->cbx->setCurrentIndex(1);
    window->cbxChange(nullptr);
    window->ed_iter->setText("12abc");
    window->ed_re_c->setText("0,5");
    setView("-2", "1,9", "-1.5", "1.5e0");
    resizePicture(40, 40);
    window->btn_countClick(nullptr);
    const auto expected = expectedPicture(1, -2, 1, -1.5, 1.5, 0, 0.788569, 12, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(window->bmp_gray->Red(x, y), expected[std::size_t(y) * 40 + x]) << x << "," << y;
}

TEST_F(MainWindowTest, CountReadsPointsUnderACommaLocale)
{
    // Qt sets the C library's locale from the environment; the fields are
    // still read with a point.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is missing (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    resizePicture(30, 20);
    setView("-0.75", "0.5", "-0.25", "1.5");
    window->ed_re_c->setText("0.3");
    window->btn_countClick(nullptr);
    std::setlocale(LC_ALL, previous.c_str());
    const auto expected = expectedPicture(0, -0.75, 0.5, -0.25, 1.5, 0.3, 0.788569, 100, 30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(window->bmp_gray->Red(x, y), expected[std::size_t(y) * 30 + x]) << x << "," << y;
}

TEST_F(MainWindowTest, JuliaFieldsShowOnlyForJulia)
{
    QComboBox *cbx = window->cbx;
    QWidget *juliaOnly[] = {window->lab_re_c, window->lab_im_c, window->ed_re_c, window->ed_im_c};
    window->ed_re_c->setText("kept");
    for (int index : {1, 2, 0}) {
        cbx->setCurrentIndex(index);
        emit cbx->activated(index);
        for (QWidget *w : juliaOnly)
            EXPECT_EQ(w->isVisible(), index == 0);
    }
    EXPECT_EQ(window->ed_re_c->text(), "kept");
}

TEST_F(MainWindowTest, CancelStopsTheRunAndLeavesThePicture)
{
    window->ed_iter->setText("2000");
    window->ed_im_max->setText("0.3"); // the top rows cross the set
    int rowsSeen = 0;
    std::function<void()> clickCancel = [&] {
        if (Tf_progress *progress = progressWindow()) {
            EXPECT_EQ(progress->lab->text(), "Generating fractal...");
            progress->btn_cancel->click();
            progress->btn_cancel->click(); // twice is the same as once
            ++rowsSeen;
        }
    };
    duringNextMessages(clickCancel);
    window->btn_countClick(nullptr);
    EXPECT_EQ(rowsSeen, 1);
    EXPECT_EQ(window->img->Picture(), nullptr);
    EXPECT_FALSE(window->cancel);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(window->bmp_gray->Width(), 380); // resized, first row computed, rest white
    // Row 1 holds the resize's white where its computed levels are not white.
    const auto expected = expectedPicture(0, -1.4, 1.4, -1.4, 0.3, 0.104945, 0.788569, 2000, 380, 380);
    int darkInRow1 = 0;
    for (int x = 0; x < 380; ++x) {
        if (expected[380 + std::size_t(x)] != 255) {
            ++darkInRow1;
            EXPECT_EQ(window->bmp_gray->Red(x, 1), 255) << "column " << x;
        }
    }
    EXPECT_GT(darkInRow1, 0);
}

TEST_F(MainWindowTest, CancelAfterTheLastRowStillReturnsFalse)
{
    resizePicture(4, 1);
    duringNextMessages([&] { window->cancel = true; });
    EXPECT_FALSE(GenerateFractal(window.get(), -1, 1, -1, 1, 0, 0, 10, 4, 1, 1));
    EXPECT_FALSE(window->cancel);
}

TEST_F(MainWindowTest, ProgressBarFollowsTheRows)
{
    std::vector<int> positions;
    std::function<void()> record;
    record = [&] {
        if (Tf_progress *progress = progressWindow()) {
            positions.push_back(progress->pb->value());
            duringNextMessages(record);
        }
    };
    duringNextMessages(record);
    ASSERT_TRUE(GenerateFractal(window.get(), -2, 2, -2, 2, 0, 0, 5, 8, 380, 1));
    ASSERT_EQ(positions.size(), 380u);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions[190], 49);
    EXPECT_EQ(positions.back(), 99);
}

TEST_F(MainWindowTest, NestedCountRunsToItsEndBeforeTheOuterResumes)
{
    // The inner run draws a smaller picture; the outer run goes on into the
    // smaller bitmap and never writes outside it.
    window->ed_iter->setText("50");
    bool nested = false;
    duringNextMessages([&] {
        nested = true;
        resizePicture(100, 60);
        window->ed_iter->setText("5");
        window->btn_countClick(nullptr);
        EXPECT_EQ(window->img->Picture()->Width(), 100);
        EXPECT_EQ(window->bmp_gray->Width(), 100);
        EXPECT_EQ(window->bmp_gray->Height(), 60);
    });
    window->btn_countClick(nullptr);
    EXPECT_TRUE(nested);
    EXPECT_EQ(window->bmp_gray->Width(), 100);
    EXPECT_EQ(window->bmp_gray->Height(), 60);
    // The outer run's rows (50 iterations over the 380-pixel view) now fill
    // the small bitmap, clipped: row 1's first pixels are the outer run's.
    const auto outer = expectedPicture(0, -1.4, 1.4, -1.4, 1.4, 0.104945, 0.788569, 50, 380, 380);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(window->bmp_gray->Red(x, 30), outer[30 * 380 + x]) << x;
    EXPECT_EQ(window->img->Picture()->Width(), 100); // stretched to the control's size
}

TEST_F(MainWindowTest, CancelStopsOnlyTheInnermostRun)
{
    window->ed_iter->setText("20");
    bool innerDone = false;
    duringNextMessages([&] {
        duringNextMessages([&] { window->cancel = true; });
        window->btn_countClick(nullptr);
        innerDone = true;
        EXPECT_EQ(window->img->Picture(), nullptr); // the inner run was cancelled
    });
    window->btn_countClick(nullptr);
    EXPECT_TRUE(innerDone);
    EXPECT_NE(window->img->Picture(), nullptr); // the outer run went on to the end
}

struct ErrorCase {
    const char *name;
    const char *iterations;
    const char *reMin, *reMax, *imMin, *imMax;
    QSize picture;
    const char *message;
};

class CountErrorTest : public MainWindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CountErrorTest, ReachesTheErrorDisplayAndLeavesThePicture)
{
    const ErrorCase &c = GetParam();
    window->ed_iter->setText(c.iterations);
    setView(c.reMin, c.reMax, c.imMin, c.imMax);
    resizePicture(c.picture.width(), c.picture.height());
    window->btn_count->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front(), c.message);
    EXPECT_EQ(window->img->Picture(), nullptr);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(window->bmp_gray->Width(), c.picture.width());
}

INSTANTIATE_TEST_SUITE_P(
    Count, CountErrorTest,
    ::testing::Values(
        ErrorCase{"ZeroIterations", "0", "-1.4", "1.4", "-1.4", "1.4", {20, 20}, "Invalid floating point operation."},
        ErrorCase{"UnreadableIterations", "abc", "-1.4", "1.4", "-1.4", "1.4", {20, 20},
                  "Invalid floating point operation."},
        ErrorCase{"StepTooLarge", "100", "-1e308", "1e308", "-1", "1", {1, 20}, "Floating point overflow."},
        ErrorCase{"InfiniteBound", "100", "+INF", "1", "-1", "1", {20, 20}, "Invalid floating point operation."},
        // Row 0 at +inf is white; the advance of y after it is inf - inf.
        ErrorCase{"InfiniteImaginaryBounds", "10", "-2", "2", "-INF", "INF", {8, 8},
                  "Invalid floating point operation."}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ZeroWidthDividesByZero)
{
    resizePicture(1, 50);
    // A direct call lets the exception through to the caller.
    EXPECT_THROW(GenerateFractal(window.get(), -1, 1, -1, 1, 0, 0, 10, 0, 50, 0), EZeroDivide);
    EXPECT_THROW(GenerateFractal(window.get(), 1, 1, -1, 1, 0, 0, 10, 0, 50, 0), EInvalidOp);
    EXPECT_EQ(window->bmp_gray->Width(), 0);
    EXPECT_EQ(window->bmp_gray->Height(), 50);
    EXPECT_THROW(GenerateFractal(window.get(), -1, 1, -1, 1, 0, 0, 10, -5, 50, 0), EOutOfResources);
    EXPECT_EQ(progressWindow(), nullptr);
}

// The window as the jobs see it, except that its progress windows cannot
// move their bar for lack of memory: what any allocation that fails inside
// a run looks like to the job.
class MemoryShortHost : public JobHost {
public:
    explicit MemoryShortHost(Tf_main &window) : m_window(window) {}

    TBitmap &GreyBitmap() override { return m_window.GreyBitmap(); }
    TBitmap &ColourBitmap() override { return m_window.ColourBitmap(); }
    bool &CancelFlag() override { return m_window.CancelFlag(); }
    RowPool &Rows() override { return m_window.Rows(); }
    std::unique_ptr<ProgressDisplay> NewProgressWindow() override
    {
        return std::make_unique<Display>(m_window.NewProgressWindow());
    }

private:
    class Display : public ProgressDisplay {
    public:
        explicit Display(std::unique_ptr<ProgressDisplay> shown) : m_shown(std::move(shown)) {}
        void Show() override { m_shown->Show(); }
        void SetCaption(const char *text) override { m_shown->SetCaption(text); }
        void SetPosition(std::int32_t) override { throw std::bad_alloc(); }

    private:
        std::unique_ptr<ProgressDisplay> m_shown;
    };

    Tf_main &m_window;
};

TEST_F(MainWindowTest, ALackOfMemoryInARunIsOutOfSystemResources)
{
    MemoryShortHost host(*window);
    guarded([&] { GenerateFractal(&host, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 10, 20, 20, kJulia); });
    guarded([&] { PaintFractal(&host, 1, 1, 1); });
    EXPECT_EQ(errors.join('|').toStdString(), "Out of system resources.|Out of system resources.");
    EXPECT_EQ(progressWindow(), nullptr);
    // The row before it is there, the rows after it are not.
    const auto expected = expectedPicture(kJulia, -1.4, 1.4, -1.4, 1.4, 0.1, 0.7, 10, 20, 20);
    int dark = 0;
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(window->bmp_gray->Red(x, 0), expected[std::size_t(x)]) << "column " << x;
        if (expected[20 + std::size_t(x)] != 255) {
            ++dark;
            EXPECT_EQ(window->bmp_gray->Red(x, 1), 255) << "column " << x;
        }
    }
    EXPECT_GT(dark, 0);
}

TEST_F(MainWindowTest, UnknownKindDrawsNothing)
{
    for (int kind : {3, -1}) {
        EXPECT_FALSE(GenerateFractal(window.get(), -1, 1, -1, 1, 0, 0, 10, 7, 5, kind));
        EXPECT_EQ(window->bmp_gray->Width(), 7);
        EXPECT_EQ(window->bmp_gray->Pixel(3, 3), 0xffffffu);
    }
}

TEST_F(MainWindowTest, ClosingTheWindowDuringARunLetsItFinish)
{
    window->ed_iter->setText("10");
    duringNextMessages([&] { window->close(); });
    window->btn_countClick(nullptr);
    EXPECT_NE(window->img->Picture(), nullptr);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace moravel::test
