#include <QCoreApplication>

#include "ui/session/Application.h"
#include "ui/session/CloseOnTerminate.h"
#include "ui/session/CommandLine.h"
#include "ui/session/Launch.h"
#include "ui/session/Startup.h"

int main(int argc, char* argv[])
{
    rennox::ui::IgnoreBrokenPipes();
    // Read before anything connects to a display, which the application
    // object of a window needs: over ssh or on a console there is none, and
    // --help, --version and a wrong option must answer there all the same.
    rennox::ui::CommandLine line;
    {
        QCoreApplication reader(argc, argv);
        rennox::ui::PrepareCoreApplication(reader);
        line = rennox::ui::ReadCommandLine(argc, argv);
    }
    if (line.exitStatus)
        return *line.exitStatus;
    rennox::ui::Application app(argc, argv);
    rennox::ui::PrepareApplication(app);
    return rennox::ui::Launch(app, line.files);
}
