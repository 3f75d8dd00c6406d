// Tests of the windows run with the real application object on the
// offscreen platform (moravel-render itself starts without any display).
#include "platform/application.h"

#include <gtest/gtest.h>

namespace {
// The offscreen platform reports what it cannot do on every window; that is noise here.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qt_message_output(type, context, message);
}
} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietOffscreenNotes);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    moravel::Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
