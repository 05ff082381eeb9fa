/*
 * Claims the session's name first, and returns without a window only if another process holds it
 * and takes the files; every other outcome, an unanswered hand-over included, leads to Run.
 */
#include "ui/session/Launch.h"

#include <QApplication>
#include <QDBusConnection>

#include "ui/session/HandOver.h"
#include "ui/session/SessionService.h"
#include "ui/session/Startup.h"
#include "ui/session/WindowOpener.h"

namespace rennox::ui {

int Launch(QApplication& app, const std::vector<std::string>& files)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Declared before the session, whose adaptor refers to it, so it is destroyed after it.
    WindowOpener opener;
    const SessionService session(bus, opener);
    if (session.Claim() == SessionService::Standing::Taken && HandOver(bus, files))
        return 0;
    // No form is attached yet, so these wait until Run calls Attach.
    opener.OpenPaths(files);
    return Run(app, [&opener](TForm1& form) { opener.Attach(form); });
}

}  // namespace rennox::ui
