#include "platform/application.h"

#include <QIcon>
#include <QMessageBox>
#include <QWidget>

namespace moravel {

namespace {
Application::ErrorDisplay &errorDisplay()
{
    static Application::ErrorDisplay display;
    return display;
}
} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // The title is the main window's caption; a display name would be
    // appended to every other window's caption on X11, so none is set.
    setApplicationName(QStringLiteral("Moravel"));
    setWindowIcon(QIcon(QStringLiteral(":/mainicon.png")));
}

int Application::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Handlers are guarded where they are connected; this catches whatever
    // still escapes from Qt's own dispatch, so the loop always goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(error);
    }
    return false;
}

void Application::ShowException(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what()) + QLatin1Char('.');
    if (errorDisplay()) {
        errorDisplay()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Moravel"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void Application::setErrorDisplay(ErrorDisplay display) { errorDisplay() = std::move(display); }

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace moravel
