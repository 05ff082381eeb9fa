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
    // leave clicks and keys queued until the join has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace rennox::ui
