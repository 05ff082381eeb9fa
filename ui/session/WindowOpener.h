#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "ui/window/DroppedPaths.h"
#include "ui/window/MessageBoxes.h"

namespace rennox::ui {

class TForm1;

// Files given to the program from outside its window, by its command line
// or by a later start that hands them over, added as a drop of them would
// add them. One file alone brings the whole run of numbered parts it
// belongs to. Files wait while there is no window yet, while "実行" asks,
// tells or joins, and while earlier ones are still going in, so that none
// is lost, none slips into a join the user did not see it in, and they
// arrive in the order given.
class WindowOpener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowOpener)

public:
    WindowOpener() = default;

    // The window that takes the files from now on; the ones waiting go in
    // once the event loop runs.
    void Attach(TForm1& form);

    void Open(std::vector<DroppedEntry> entries);
    void OpenPaths(const std::vector<std::string>& paths);

    // Brings the window to the front, with the token the desktop gave the
    // program that asked for it where the window system takes one.
    void Raise(const QString& activationToken);

private:
    void AddWaiting();
    void Add(const std::vector<DroppedEntry>& entries);

    QPointer<TForm1> form_;
    MessageBoxes messages_;
    std::deque<std::vector<DroppedEntry>> waiting_;
    bool adding_ = false;
};

}  // namespace rennox::ui
