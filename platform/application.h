#pragma once

// The application object: start-up, the title, the message processing that
// long jobs call between rows, and the default error display that every
// exception escaping an event handler reaches.

#include <QApplication>

#include <exception>
#include <functional>

namespace moravel {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // Creates the main form; the first one created becomes the main window.
    template <class Form> void CreateForm(Form *&reference)
    {
        reference = new Form(nullptr);
        if (!m_mainForm)
            m_mainForm = reference;
    }

    // Shows the main form and runs the event loop until it is closed.
    int Run();

    bool notify(QObject *receiver, QEvent *event) override;

    // A stop-icon message box titled "Moravel": the message, then ".".
    static void ShowException(const std::exception &error);

    // Tests replace the message box by a recorder; an empty function restores it.
    using ErrorDisplay = std::function<void(const QString &text)>;
    static void setErrorDisplay(ErrorDisplay display);

private:
    QWidget *m_mainForm = nullptr;
};

// Lets all pending events run, then returns.
void ProcessMessages();

// Runs an event handler so that nothing it throws unwinds into Qt: an
// exception goes to the default error display and the program goes on.
template <class Handler> void guarded(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        Application::ShowException(error);
    }
}

} // namespace moravel
