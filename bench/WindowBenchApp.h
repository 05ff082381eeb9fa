#pragma once

// The application and the main window as the program sets them up, for the
// benchmarks that drive the window, and the steps of a join they share.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/session/Startup.h"
#include "ui/window/Unit1.h"
#include "ui/window/Unit4.h"

namespace rennox::bench {

class WindowBenchApp final {
    Q_DISABLE_COPY_MOVE(WindowBenchApp)

public:
    WindowBenchApp(int& argc, char** argv) : app_(OffscreenUnlessSet(argc), argv) { ui::PrepareApplication(app_); }

private:
    // The platform is chosen when the application is made; a benchmark
    // needs no screen, yet may be watched on one.
    static int& OffscreenUnlessSet(int& argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

    QApplication app_;
};

// Shown, and its first events handled, before anything is timed.
inline ui::Windows ShownWindows()
{
    ui::Windows windows = ui::CreateWindows();
    windows.form1->show();
    QCoreApplication::processEvents();
    return windows;
}

// A figure for fewer sources than asked would mislead: the benchmark ends.
inline void AddAll(ui::TForm1& form, const std::vector<std::string>& sources)
{
    form.Sources().AddFiles(sources);
    if (form.Sources().RowCount() != sources.size()) {
        std::fprintf(stderr, "only %zu of %zu sources were added\n", form.Sources().RowCount(), sources.size());
        std::exit(1);
    }
}

// As the user starts a join; back when the window says it has ended.
inline void ClickJoinAndWait(ui::TForm1& form)
{
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    while (form.Joining())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Rows left mean sources not joined, and the time of a join that did less.
inline void RequireNoRowsLeft(ui::TForm1& form)
{
    if (form.Sources().RowCount() != 0) {
        std::fprintf(stderr, "our join left %zu rows\n", form.Sources().RowCount());
        std::exit(1);
    }
}

}  // namespace rennox::bench
