#pragma once

#include <QObject>

namespace rennox::ui {

class WindowJoinPanel;

// Shows a join's progress on the program's launcher in docks and task bars
// that follow Unity's launcher entry API (KDE's, Dash to Dock, Plank...), by
// the bytes written: a large first source must not show half done from its
// start, as the step under way would.
class LauncherProgress final : public QObject {
    Q_OBJECT

public:
    explicit LauncherProgress(WindowJoinPanel& panel);
    Q_DISABLE_COPY_MOVE(LauncherProgress)

private:
    void Send(bool visible);

    bool running_ = false;
    // In hundredths of the sources' bytes: a dock cannot show finer steps.
    int shown_ = 0;
};

}  // namespace rennox::ui
