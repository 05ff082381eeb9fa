#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

#include "core/JoinPanel.h"

class QCheckBox;
class QObject;
class QProgressBar;
class QThread;

namespace rennox::ui {

// The main window's side of a join: the check box it asks, the progress bar
// it moves, the thread that copies and the window's event queue that takes
// back what the window must show.
class WindowJoinPanel final : public core::JoinPanel {
public:
    WindowJoinPanel(QObject& window, QCheckBox& deleteSources, QProgressBar& progress);
    // Waits for the copying: it must not outlive the window it reports to.
    ~WindowJoinPanel() override;
    Q_DISABLE_COPY_MOVE(WindowJoinPanel)

    bool DeleteJoinedSources() const override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void StartOffWindowThread(std::function<void()> work) override;
    void OnWindowThread(std::function<void()> step) override;

private:
    QObject& window_;
    QProgressBar& progress_;
    // The box as the window's thread last saw it; the copying asks it.
    std::atomic<bool> deleteSources_;
    std::unique_ptr<QThread> worker_;
};

}  // namespace rennox::ui
