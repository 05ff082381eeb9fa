#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include "core/JoinPanel.h"

class QCheckBox;
class QProgressBar;

namespace rennox::ui {

// The main window's side of a join: the check box it asks, the progress bar
// it moves, and a repaint between the pieces of a copy.
class WindowJoinPanel final : public core::JoinPanel {
public:
    WindowJoinPanel(const QCheckBox& deleteSources, QProgressBar& progress)
        : deleteSources_(deleteSources), progress_(progress)
    {
    }
    Q_DISABLE_COPY_MOVE(WindowJoinPanel)

    bool DeleteJoinedSources() const override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void BetweenPieces() override;

private:
    const QCheckBox& deleteSources_;
    QProgressBar& progress_;
    QElapsedTimer sinceRepaint_;
};

}  // namespace rennox::ui
