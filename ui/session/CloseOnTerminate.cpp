#include "ui/session/CloseOnTerminate.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "ui/window/Unit1.h"

namespace rennox::ui {

namespace {

volatile std::sig_atomic_t writeEnd = -1;

void Terminate(int)
{
    const int saved = errno;
    const char one = 1;
    // A full pipe already holds a request that has not been taken.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &one, 1);
    errno = saved;
}

}  // namespace

CloseOnTerminate::CloseOnTerminate(TForm1& window) : window_(window)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnTerminate::Arrived);

    struct sigaction action {};
    action.sa_handler = Terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Signals.size(); ++i) {
        // A signal the program started with ignored stays so: `nohup`, or a
        // shell starting a background job, chose that the terminal's hangup
        // or Ctrl+C is not for this program.
        if (::sigaction(Signals[i], nullptr, &previous_[i]) == 0 && previous_[i].sa_handler != SIG_IGN)
            ::sigaction(Signals[i], &action, nullptr);
    }
}

CloseOnTerminate::~CloseOnTerminate()
{
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < Signals.size(); ++i)
        ::sigaction(Signals[i], &previous_[i], nullptr);
    writeEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void CloseOnTerminate::Arrived()
{
    char drained[64];
    while (::read(pipe_[0], drained, sizeof drained) > 0) {
    }
    window_.CloseOnRequest();
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace rennox::ui
