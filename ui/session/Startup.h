#pragma once

#include <functional>
#include <memory>

class QApplication;
class QCoreApplication;

namespace rennox::ui {

class TForm1;
class TForm4;

// What the command line's answers need, which an application object has
// before anything connects to a display: the program's name and version,
// the translations of Qt's own texts.
void PrepareCoreApplication(QCoreApplication& app);

// Everything the program sets up before its windows show: the above, icon,
// fonts.
void PrepareApplication(QApplication& app);

// The windows as the program creates them at start, the main window first.
// They go in the opposite order: the About box, then the main window.
struct Windows {
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm4> form4;
};
Windows CreateWindows();

// Creates the windows, shows the main window, hands it to `shown` and runs
// until it closes. Returns the exit status: a failure when an error on the
// way ended the program, after it was shown to the user.
int Run(QApplication& app, const std::function<void(TForm1&)>& shown);

}  // namespace rennox::ui
