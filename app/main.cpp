// Moravel: an escape-time fractal explorer.

#include "forms/ff_main.h"
#include "platform/application.h"

#include <exception>

int main(int argc, char **argv)
{
    moravel::Application application(argc, argv);
    // The installed desktop entry's name (packaging/), for Wayland desktops.
    moravel::Application::setDesktopFileName(QStringLiteral("org.moravel.moravel"));
    try {
        application.CreateForm(moravel::f_main);
        const int status = application.Run();
        delete moravel::f_main;
        moravel::f_main = nullptr;
        return status;
    } catch (const std::exception &error) {
        moravel::Application::ShowException(error);
    }
    return 0;
}
