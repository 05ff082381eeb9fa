#pragma once

class QApplication;

namespace rennox::ui {

// The program from its command line on: answers --help and --version, hands
// the files to the window already open in this desktop session if there is
// one, and otherwise opens the window, adds the files and runs until it
// closes. Returns the exit status.
int Launch(QApplication& app, int argc, const char* const* argv);

}  // namespace rennox::ui
