#include <QApplication>

#include "ui/Startup.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    rennox::ui::PrepareApplication(app);
    const rennox::ui::Windows windows = rennox::ui::CreateWindows();
    windows.form1->show();
    app.exec();
    return 0;
}
