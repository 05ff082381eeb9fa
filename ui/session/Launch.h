#pragma once

#include <string>
#include <vector>

class QApplication;

namespace rennox::ui {

// The program once its command line is read: hands the files to the window
// already open in this desktop session if there is one, and otherwise opens
// the window, adds the files and runs until it closes. Returns the exit
// status.
int Launch(QApplication& app, const std::vector<std::string>& files);

}  // namespace rennox::ui
