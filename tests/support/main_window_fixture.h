#pragma once

// A fresh main window per test, shown offscreen, with errors recorded
// instead of shown in a message box.

#include "forms/ff_main.h"
#include "forms/ff_progress.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/tool_panel.h"
#include "platform/toolbar_button.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace moravel::test {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application::setErrorDisplay([this](const QString &text) { errors << text; });
        window = std::make_unique<Tf_main>(nullptr);
        f_main = window.get();
        window->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        f_main = nullptr;
        Application::setErrorDisplay({});
    }

    // Runs action once, the next time a job processes its messages (or is
    // dropped with the window).
    void duringNextMessages(std::function<void()> action)
    {
        QTimer::singleShot(0, window.get(), std::move(action));
    }

    // Hides the panels and sizes the window so that the picture control is
    // width x height (docked panels would hold the window taller).
    void resizePicture(int width, int height)
    {
        window->tb_count->hide();
        window->tb_paint->hide();
        window->tb_view->hide();
        QCoreApplication::processEvents();
        window->resize(width, height);
        QCoreApplication::processEvents();
        ASSERT_EQ(window->img->size(), QSize(width, height));
    }

    Tf_progress *progressWindow() const { return window->findChild<Tf_progress *>(); }

    void setView(const char *reMin, const char *reMax, const char *imMin, const char *imMax)
    {
        window->ed_re_min->setText(reMin);
        window->ed_re_max->setText(reMax);
        window->ed_im_min->setText(imMin);
        window->ed_im_max->setText(imMax);
    }

    // The grey level of a picture pixel.
    static int picturePixel(const TImage *img, int x, int y) { return img->Picture()->Red(x, y); }

    std::unique_ptr<Tf_main> window;
    QStringList errors;
};

} // namespace moravel::test
