#pragma once

#include <QApplication>

namespace rennox::ui {

// The application object. An exception that escapes an event handler is
// shown to the user, and the program goes on with the next event.
class Application final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace rennox::ui
