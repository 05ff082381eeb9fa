/*
 * Wraps Qt's event delivery so that an exception from a handler ends in a message box, and notify
 * then returns false for that event.
 */
#include "ui/session/Application.h"

#include <exception>

#include "ui/window/MessageBoxes.h"

namespace rennox::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException({});
    }
    return false;
}

}  // namespace rennox::ui
