#include "ui/Startup.h"

#include <QApplication>
#include <QFont>

#include "ui/Unit1.h"

namespace rennox::ui {

void PrepareApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("Rennox"));
    app.setApplicationDisplayName(QStringLiteral("Rennox"));
    // The face the forms name is a Windows font; IPA P Gothic has its metrics.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
}

Windows CreateWindows()
{
    Windows windows;
    windows.form1 = std::make_unique<TForm1>();
    return windows;
}

}  // namespace rennox::ui
