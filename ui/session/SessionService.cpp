/*
 * Settles this process's standing once, in the constructor, by exporting an object on the session
 * bus and then asking for the name; Claim only reports the result. Requests that arrive go through
 * the adaptor to the WindowOpener, which must therefore outlive the service. The destructor gives
 * back what an Owner holds.
 */
#include "ui/session/SessionService.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "ui/session/ApplicationAdaptor.h"

namespace rennox::ui {

const char kApplicationBusName[] = RENNOX_APP_ID;
const char kApplicationObjectPath[] = RENNOX_APP_PATH;

SessionService::SessionService(const QDBusConnection& bus, WindowOpener& opener) : bus_(bus)
{
    if (!bus_.isConnected() || !bus_.interface())
        return;
    // The object is there before the name: whoever finds the name owned can
    // call it at once.
    new ApplicationAdaptor(*this, opener);
    if (!bus_.registerObject(QLatin1String(kApplicationObjectPath), this, QDBusConnection::ExportAdaptors))
        return;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        QLatin1String(kApplicationBusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        standing_ = Standing::Owner;
        return;
    }
    // Without the name the object is withdrawn again. A valid refusal means Taken; an error reply
    // leaves Alone.
    bus_.unregisterObject(QLatin1String(kApplicationObjectPath));
    if (reply.isValid())
        standing_ = Standing::Taken;
}

SessionService::~SessionService()
{
    // In the other standings the constructor left nothing registered.
    if (standing_ != Standing::Owner)
        return;
    bus_.interface()->unregisterService(QLatin1String(kApplicationBusName));
    bus_.unregisterObject(QLatin1String(kApplicationObjectPath));
}

}  // namespace rennox::ui
