// The default error display: a stop-icon message box titled "Moravel" with
// the message and a full stop, reached by whatever escapes a handler.

#include "platform/application.h"
#include "platform/exceptions.h"

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace moravel::test {
namespace {

struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
};

// Reads the message box when it comes up and closes it.
void readBoxWhenShown(ShownBox &shown)
{
    QTimer::singleShot(0, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = {box->windowTitle(), box->text(), box->icon(), true};
        box->accept();
    });
}

TEST(ErrorDisplay, ShowsAStopBoxWithTheMessageAndAFullStop)
{
    ShownBox shown;
    readBoxWhenShown(shown);
    Application::ShowException(EZeroDivide());
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.title, "Moravel");
    EXPECT_EQ(shown.text, "Floating point division by zero.");
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
}

class Throwing : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw EFCreateError("/no/such/file.bmp");
        return QObject::event(event);
    }
};

TEST(ErrorDisplay, CatchesWhatEscapesAnEventHandlerAndGoesOn)
{
    ShownBox shown;
    readBoxWhenShown(shown);
    Throwing receiver;
    QEvent event(QEvent::User);
    QApplication::sendEvent(&receiver, &event);
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.text, "Cannot create file /no/such/file.bmp.");

    QStringList recorded;
    Application::setErrorDisplay([&](const QString &text) { recorded << text; });
    guarded([] { throw EOutOfResources(); });
    Application::setErrorDisplay({});
    EXPECT_EQ(recorded, QStringList("Out of system resources."));
}

} // namespace
} // namespace moravel::test
