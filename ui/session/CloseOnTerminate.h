#pragma once

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace rennox::ui {

class TForm1;

// SIGTERM, which a session manager sends at logout and which is all a
// compositor without a close button leaves, SIGHUP from a terminal that went
// away and SIGINT from Ctrl+C in the terminal that started the program all
// ask the window to close (TForm1::CloseOnRequest): the window may refuse,
// as it does while a join copies. A signal the process started with ignored
// stays ignored. One at a time per process.
class CloseOnTerminate final : public QObject {
    Q_OBJECT

public:
    explicit CloseOnTerminate(TForm1& window);
    ~CloseOnTerminate() override;
    Q_DISABLE_COPY_MOVE(CloseOnTerminate)

    static constexpr std::array<int, 3> Signals{SIGTERM, SIGHUP, SIGINT};

private:
    void Arrived();

    TForm1& window_;
    // The handler may only write to a pipe; the window hears of it from the
    // event loop, which watches the other end.
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, Signals.size()> previous_{};
};

// A log whose reader has gone (a launcher's log closed, a terminal's pipe
// ended) makes every later log line fail; that is no reason for the program
// to die with the join half done, as SIGPIPE would have it.
void IgnoreBrokenPipes();

}  // namespace rennox::ui
