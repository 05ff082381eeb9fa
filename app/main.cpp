#include "ui/Application.h"
#include "ui/Launch.h"
#include "ui/Startup.h"

int main(int argc, char* argv[])
{
    rennox::ui::Application app(argc, argv);
    rennox::ui::PrepareApplication(app);
    return rennox::ui::Launch(app, argc, argv);
}
