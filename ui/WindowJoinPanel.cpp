#include "ui/WindowJoinPanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QProgressBar>

namespace rennox::ui {

bool WindowJoinPanel::DeleteJoinedSources() const
{
    return deleteSources_.isChecked();
}

void WindowJoinPanel::SetProgressMaximum(int maximum)
{
    progress_.setMaximum(maximum);
}

void WindowJoinPanel::SetProgressPosition(int position)
{
    progress_.setValue(position);
}

void WindowJoinPanel::BetweenPieces()
{
    // Paint and answer the window system (a close request is refused), but
    // leave clicks and keys queued until the join has ended. A list of many
    // small files calls this far more often than a screen can show; each
    // time would lay out the whole list again.
    constexpr qint64 FrameMilliseconds = 25;
    if (sinceRepaint_.isValid() && !sinceRepaint_.hasExpired(FrameMilliseconds))
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sinceRepaint_.start();
}

}  // namespace rennox::ui
