#include "ui/session/Startup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <exception>

#include "ui/session/CloseOnTerminate.h"
#include "ui/text/Texts.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/Unit1.h"
#include "ui/window/Unit4.h"

// The resources of a static library have to be pulled in by name.
static void LoadResources() { Q_INIT_RESOURCE(rennox); }

namespace rennox::ui {

void PrepareCoreApplication(QCoreApplication& app)
{
    QCoreApplication::setApplicationName(QString::fromUtf8(kProgramName));
    // The project's version, which the package and the About box show too.
    QCoreApplication::setApplicationVersion(QStringLiteral(RENNOX_VERSION));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void PrepareApplication(QApplication& app)
{
    LoadResources();
    PrepareCoreApplication(app);
    // Lets Wayland compositors and task bars find the desktop entry and its icon.
    app.setDesktopFileName(QStringLiteral(RENNOX_APP_ID));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/rennox/rennox-%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    // The face the forms name is a Windows font; IPA P Gothic has its metrics.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
}

Windows CreateWindows()
{
    Windows windows;
    windows.form1 = std::make_unique<TForm1>();
    windows.form4 = std::make_unique<TForm4>(windows.form1.get());
    windows.form1->SetAboutBox(windows.form4.get());
    return windows;
}

int Run(QApplication& app, const std::function<void(TForm1&)>& shown)
{
    try {
        const Windows windows = CreateWindows();
        const CloseOnTerminate terminate(*windows.form1);
        windows.form1->show();
        shown(*windows.form1);
        app.exec();
    } catch (const std::exception& error) {
        ShowException(error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace rennox::ui
