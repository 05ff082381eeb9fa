#pragma once

#include <QObject>

namespace rennox::ui {

class WindowJoinPanel;

// Shows a join's progress on the program's launcher in docks and task bars
// that follow Unity's launcher entry API (KDE's, Dash to Dock, Plank...).
class LauncherProgress final : public QObject {
    Q_OBJECT

public:
    explicit LauncherProgress(WindowJoinPanel& panel);
    Q_DISABLE_COPY_MOVE(LauncherProgress)

private:
    void Moved(int position, int maximum);
    void Send(bool visible);

    bool running_ = false;
    // In hundredths: a join of many small files moves its bar thousands of
    // times a second, and the dock cannot show finer steps anyway.
    int shown_ = 0;
};

}  // namespace rennox::ui
