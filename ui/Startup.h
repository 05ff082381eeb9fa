#pragma once

#include <memory>

class QApplication;

namespace rennox::ui {

class TForm1;

// Everything the program sets up before its windows show: title, fonts.
void PrepareApplication(QApplication& app);

// The windows as the program creates them at start, the main window first.
struct Windows {
    std::unique_ptr<TForm1> form1;
};
Windows CreateWindows();

}  // namespace rennox::ui
