#pragma once

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/ports/JoinPanel.h"
#include "platform/process/BackgroundTask.h"

class QCheckBox;
class QEvent;
class QProgressBar;

namespace rennox::ui {

// The main window's side of a join: the check box it asks, the progress bar
// it moves, the thread that copies and the window's event queue that takes
// back what the window must show.
class WindowJoinPanel final : public QObject, public core::JoinPanel {
    Q_OBJECT

public:
    WindowJoinPanel(QObject& window, QCheckBox& deleteSources, QProgressBar& progress);
    // Waits for the copying: it must not outlive the window it reports to.
    ~WindowJoinPanel() override;
    Q_DISABLE_COPY_MOVE(WindowJoinPanel)

    bool DeleteJoinedSources() const override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void BytesWritten(std::int64_t bytes, std::int64_t total) override;
    void StartOffWindowThread(std::function<void()> work, std::function<void(std::exception_ptr)> failed) override;
    void OnWindowThread(std::function<void()> step) override;
    void Rebuilding(const std::string& parts, int hundredths) override;
    void Ended(bool complete, const std::string& unvouched, const std::string& output,
               const std::string& rebuilt) override;
    void Idle() noexcept override;

protected:
    bool event(QEvent* event) override;

signals:
    // The copying has begun.
    void started();
    // How much of the sources' bytes the output holds, in hundredths, each
    // time that changes: a hundred times a join at most, however many or
    // large its sources.
    void written(int hundredths);
    // As the join's Ended, before its messages.
    void ended(bool complete, const std::string& unvouched, const std::string& output, const std::string& rebuilt);
    // Once the join is idle, or its question or message ended it before it
    // began, from the event loop: whatever reacts may show messages of its
    // own or start another join.
    void idle();

private:
    QObject& window_;
    QCheckBox& deleteSources_;
    QProgressBar& progress_;
    // What `written` last told, or is about to; set by the copying thread.
    std::atomic<int> writtenShown_ = 0;
    // What the progress bar last showed of a rebuild, as for `written`.
    std::atomic<int> rebuildShown_ = -1;
    // What the running work throws goes to `failed_` by an event made
    // before the work starts: running out of memory is the likeliest cause,
    // and the way back must not need any.
    std::function<void(std::exception_ptr)> failed_;
    std::unique_ptr<QEvent> escapeEvent_;
    std::exception_ptr escaped_;
    platform::BackgroundTask<void> worker_;
};

}  // namespace rennox::ui
