#include "ui/join/JoinNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "platform/files/PathParts.h"
#include "ui/join/WindowJoinPanel.h"
#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

namespace {

const QString AppId = QStringLiteral(RENNOX_APP_ID);

}  // namespace

JoinNotifier::JoinNotifier(const QWidget& window, WindowJoinPanel& panel, std::chrono::milliseconds longJoin)
    : window_(window), longJoin_(longJoin)
{
    connect(&panel, &WindowJoinPanel::started, this, [this] { running_.start(); });
    connect(&panel, &WindowJoinPanel::ended, this, &JoinNotifier::Ended);
}

void JoinNotifier::Ended(bool complete, const std::string& unvouched, const std::string& output,
                         const std::string& rebuilt)
{
    if (!running_.isValid())
        return;
    const std::chrono::milliseconds took(running_.elapsed());
    running_.invalidate();
    if (took < longJoin_ || window_.isActiveWindow())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;

    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The summary is the outcome: a join whose checksums do not vouch for
    // its output says why, neither as finished nor as stopped; one that
    // recovery data mended says that.
    const QString summary = !complete            ? QString::fromUtf8(kJoinStopped)
                            : !unvouched.empty() ? ShownText(unvouched)
                            : !rebuilt.empty()   ? ShownText(rebuilt)
                                                 : QString::fromUtf8(kJoinFinished);
    notify << QString::fromUtf8(kProgramName) << 0U << AppId << summary << ShownText(platform::SplitPath(output).second)
           << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), AppId}} << -1;
    // Sent without waiting for the answer: a slow or missing notification
    // service must never hold up the window.
    bus.send(notify);
}

}  // namespace rennox::ui
