/*
 * Turns the join panel's signals into D-Bus signals for docks: started shows the bar at zero,
 * written moves it and ended hides it. The last value stays in shown_, from which Send builds each
 * update.
 */
#include "ui/join/LauncherProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "ui/join/WindowJoinPanel.h"

namespace rennox::ui {

LauncherProgress::LauncherProgress(WindowJoinPanel& panel)
{
    connect(&panel, &WindowJoinPanel::started, this, [this] {
        running_ = true;
        shown_ = 0;
        Send(true);
    });
    connect(&panel, &WindowJoinPanel::written, this, [this](int hundredths) {
        // A value arriving outside a join would bring the hidden bar back, and one equal to shown_
        // would only repeat the last update.
        if (!running_ || hundredths == shown_)
            return;
        shown_ = hundredths;
        Send(true);
    });
    connect(&panel, &WindowJoinPanel::ended, this, [this] {
        running_ = false;
        Send(false);
    });
}

void LauncherProgress::Send(bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral(RENNOX_APP_PATH "/LauncherEntry"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The progress goes out as a fraction: 45 hundredths become 0.45.
    update << QStringLiteral("application://" RENNOX_APP_ID ".desktop")
           << QVariantMap{{QStringLiteral("progress"), shown_ / 100.0}, {QStringLiteral("progress-visible"), visible}};
    bus.send(update);
}

}  // namespace rennox::ui
