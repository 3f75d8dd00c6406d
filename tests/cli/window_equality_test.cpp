// moravel-render gives the window's pixels: the same fields typed into the
// main window and the same numbers on the command line, Count then Paint
// against a grey and a painted file, and the same error where one stops them.

#include "tests/cli/render_process.h"

#include "tests/support/main_window_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace moravel::test {
namespace {

// What a user types, in the window's fields or as the command line's values.
struct Parameters {
    const char *name;
    int kind;  // the combo box's index
    const char *view[4];
    const char *c[2];
    const char *iterations;
    int width, height;
    const char *paint[3];
};

const char *const kKindNames[] = {"julia", "mandelbrot2", "mandelbrot3"};

QStringList commandLine(const Parameters &p)
{
    return {"--kind", kKindNames[p.kind], "--view", p.view[0], p.view[1], p.view[2], p.view[3],
            "--c", p.c[0], p.c[1], "--iterations", p.iterations,
            "--size", QStringLiteral("%1x%2").arg(p.width).arg(p.height)};
}

QStringList paintOptions(const Parameters &p) { return {"--paint", p.paint[0], p.paint[1], p.paint[2]}; }

class WindowEquality : public MainWindowTest {
protected:
    // The fields as a user would type them, and the picture control at the size.
    void enter(const Parameters &p)
    {
        Tf_main &w = *window;
        w.cbx->setCurrentIndex(p.kind);
        w.cbxChange(nullptr);
        setView(p.view[0], p.view[1], p.view[2], p.view[3]);
        w.ed_re_c->setText(p.c[0]);
        w.ed_im_c->setText(p.c[1]);
        w.ed_iter->setText(p.iterations);
        w.edr->setText(p.paint[0]);
        w.edg->setText(p.paint[1]);
        w.edb->setText(p.paint[2]);
        resizePicture(p.width, p.height);
    }

    // A handler's error message as the window would show it, without the
    // display's closing "."; none when it completes.
    template <class Handler> static std::optional<std::string> errorOf(Handler &&handler)
    {
        try {
            handler();
        } catch (const std::exception &error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    std::optional<std::string> count() { return errorOf([this] { window->btn_countClick(nullptr); }); }
    std::optional<std::string> paint() { return errorOf([this] { window->btn_colorClick(nullptr); }); }

    // moravel-render's picture; empty and the error in *error when it fails.
    QImage render(const QStringList &arguments, const QString &fileName, std::optional<std::string> *error = nullptr)
    {
        const QString target = dir.filePath(fileName);
        const RenderRun run = runRender(QStringList(arguments) << "--quiet" << "-o" << target);
        if (run.exitCode != 0) {
            const QByteArray prefix = "moravel-render: ";
            if (error && run.exitCode == 1 && run.standardError.startsWith(prefix) && run.standardError.endsWith('\n'))
                *error = run.standardError.mid(prefix.size()).chopped(1).toStdString();
            else
                ADD_FAILURE() << "exit " << run.exitCode << ": " << run.standardError.toStdString();
            return {};
        }
        return readPicture(target);
    }

    // Pixels of a window bitmap that differ from the picture; -1 for a different size.
    static int differences(const TBitmap &bitmap, const QImage &picture)
    {
        if (picture.size() != QSize(bitmap.Width(), bitmap.Height()))
            return -1;
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const std::uint32_t value = bitmap.Pixel(x, y); // red in the lowest byte
                count += qRgb(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF)) != picture.pixel(x, y);
            }
        return count;
    }

    QTemporaryDir dir;
};

TEST_F(WindowEquality, SamePixelsAsCountAndPaint)
{
    const Parameters cases[] = {
        {"the window's defaults", 0, {"-1.4", "1.4", "-1.4", "1.4"}, {"0.104945", "0.788569"}, "100", 380, 380,
         {"1", "1", "10"}},
        {"mandelbrot2, wide", 1, {"-2", "1", "-1.2", "1.2"}, {"0.104945", "0.788569"}, "50", 150, 100,
         {"2.5", "-1", "0.3"}},
        {"mandelbrot3", 2, {"-1.5", "1.5", "-1.5", "1.5"}, {"0", "0"}, "200", 64, 64, {"0.5", "1.5", "-0.5"}},
        {"julia mirrored on both axes, odd size", 0, {"1.4", "-1.4", "1.4", "-1.4"}, {"-0.5", "0.3"}, "60", 97, 61,
         {"1", "1", "10"}},
        // Deep enough that a sample point a rounding away shows in the picture.
        {"deep zoom", 1, {"-0.7453", "-0.7449", "0.1127", "0.1131"}, {"0", "0"}, "1000", 160, 160, {"3", "7", "11"}},
        {"equal real bounds", 2, {"0.3", "0.3", "-1", "1"}, {"0", "0"}, "80", 17, 33, {"1", "1", "1"}},
        {"exponent and hexadecimal bounds", 1, {"-2e0", "0x1p-1", "-1.25E0", "1.25"}, {"0", "0"}, "40", 41, 39,
         {"0.1", "1e1", "-3"}},
        {"negative iterations: white", 0, {"-1.4", "1.4", "-1.4", "1.4"}, {"0.104945", "0.788569"}, "-5", 20, 20,
         {"1", "1", "10"}},
        {"tiny", 1, {"-2", "1", "-1.5", "1.5"}, {"0", "0"}, "30", 3, 2, {"1", "1", "10"}},
        {"one pixel", 0, {"-0.1", "0.1", "-0.1", "0.1"}, {"0.104945", "0.788569"}, "100", 1, 1, {"1", "1", "10"}},
    };
    for (const Parameters &p : cases) {
        SCOPED_TRACE(p.name);
        enter(p);
        if (HasFatalFailure())
            return;
        // The grey picture on one thread, the painted one on several.
        ASSERT_EQ(count(), std::nullopt);
        EXPECT_EQ(differences(*window->bmp_gray,
                              render(commandLine(p) << "--threads" << "1", QStringLiteral("grey.bmp"))), 0);
        ASSERT_EQ(paint(), std::nullopt);
        EXPECT_EQ(differences(*window->bmp_color, render(commandLine(p) + paintOptions(p) << "--threads" << "3",
                                                         QStringLiteral("paint.png"))), 0);
    }
}

TEST_F(WindowEquality, SameErrorWhereCountOrPaintFails)
{
    const Parameters cases[] = {
        {"no iterations", 0, {"-1.4", "1.4", "-1.4", "1.4"}, {"0.104945", "0.788569"}, "0", 30, 30, {"1", "1", "10"}},
        {"-inf + inf after the first pixel", 0, {"-inf", "inf", "-1", "1"}, {"0.1", "0.7"}, "100", 4, 4,
         {"1", "1", "10"}},
        {"a step too large for a 64-bit real", 1, {"-1.7e308", "1.7e308", "0", "0"}, {"0", "0"}, "10", 1, 1,
         {"1", "1", "10"}},
        {"a NaN constant", 0, {"-1", "1", "-1", "1"}, {"nan", "0"}, "10", 8, 8, {"1", "1", "10"}},
        {"a factor too large for bright pixels", 1, {"-2", "1", "-1.5", "1.5"}, {"0", "0"}, "100", 40, 30,
         {"1", "1e17", "1"}},
        {"an infinite factor", 2, {"-1.5", "1.5", "-1.5", "1.5"}, {"0", "0"}, "20", 9, 9, {"1", "1", "-inf"}},
    };
    for (const Parameters &p : cases) {
        SCOPED_TRACE(p.name);
        enter(p);
        if (HasFatalFailure())
            return;
        std::optional<std::string> cliError;
        const std::optional<std::string> countError = count();
        if (countError) {
            EXPECT_TRUE(render(commandLine(p), QStringLiteral("grey.bmp"), &cliError).isNull());
            EXPECT_EQ(cliError, countError);
            continue;
        }
        const std::optional<std::string> paintError = paint();
        ASSERT_TRUE(paintError.has_value()) << "neither Count nor Paint failed";
        EXPECT_TRUE(render(commandLine(p) + paintOptions(p), QStringLiteral("paint.png"), &cliError).isNull());
        EXPECT_EQ(cliError, paintError);
    }
}

} // namespace
} // namespace moravel::test
