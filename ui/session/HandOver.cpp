#include "ui/session/HandOver.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "ui/session/SessionService.h"

namespace rennox::ui {

namespace {

// Long enough for a busy desktop, short enough that a hung window does not
// keep the user from a window of their own.
constexpr int AnswerMilliseconds = 5000;

// Every byte outside the unreserved set percent-encoded, so that a name that
// is not valid UTF-8 goes over the bus and comes back as the same bytes.
QString FileUri(const std::string& path)
{
    return QString::fromLatin1("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

QVariantMap PlatformData()
{
    QVariantMap data;
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startupId);
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

}  // namespace

bool HandOver(const QDBusConnection& bus, const std::vector<std::string>& files)
{
    const QString method = files.empty() ? QStringLiteral("Activate") : QStringLiteral("Open");
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kApplicationBusName), QLatin1String(kApplicationObjectPath),
                                       QLatin1String(kApplicationInterface), method);
    if (!files.empty()) {
        QStringList uris;
        for (const std::string& path : files)
            uris << FileUri(path);
        call << uris;
    }
    call << PlatformData();
    return bus.call(call, QDBus::Block, AnswerMilliseconds).type() == QDBusMessage::ReplyMessage;
}

}  // namespace rennox::ui
