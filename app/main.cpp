#include "ui/Application.h"
#include "ui/CloseOnTerminate.h"
#include "ui/Launch.h"
#include "ui/Startup.h"

int main(int argc, char* argv[])
{
    rennox::ui::IgnoreBrokenPipes();
    rennox::ui::Application app(argc, argv);
    rennox::ui::PrepareApplication(app);
    return rennox::ui::Launch(app, argc, argv);
}
