#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;
class QWidget;

namespace rennox::ui {

// SIGTERM, which a session manager sends at logout and which is all a
// compositor without a close button leaves, asks the window to close as the
// window manager's close button does: the window may refuse, as it does
// while a join runs. One at a time per process.
class CloseOnTerminate final : public QObject {
    Q_OBJECT

public:
    explicit CloseOnTerminate(QWidget& window);
    ~CloseOnTerminate() override;
    Q_DISABLE_COPY_MOVE(CloseOnTerminate)

private:
    void Arrived();

    QWidget& window_;
    // The handler may only write to a pipe; the window hears of it from the
    // event loop, which watches the other end.
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_ {};
};

}  // namespace rennox::ui
