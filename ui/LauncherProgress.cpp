/*
 * Shows a join's progress on the desktop's launcher icon by sending signals over the session bus.
 * The panel's start resets the state and shows the bar, its progress moves the bar, and its end
 * hides it.
 */
#include "ui/LauncherProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "ui/WindowJoinPanel.h"

namespace rennox::ui {

namespace {

constexpr int Steps = 100;

}  // namespace

LauncherProgress::LauncherProgress(WindowJoinPanel& panel)
{
    connect(&panel, &WindowJoinPanel::started, this, [this] {
        running_ = true;
        shown_ = 0;
        Send(true);
    });
    connect(&panel, &WindowJoinPanel::progressed, this, &LauncherProgress::Moved);
    connect(&panel, &WindowJoinPanel::ended, this, [this] {
        running_ = false;
        Send(false);
    });
}

void LauncherProgress::Moved(int position, int maximum)
{
    // A late report after the end would show the bar again, and a maximum of 0 would divide by
    // zero.
    if (!running_ || maximum <= 0)
        return;
    // Multiplied in 64 bits, since position times 100 can overflow an int. Positions 10 to 19 of
    // 1000 all give step 1, so only the first of them is sent.
    const int step = int(qint64{position} * Steps / maximum);
    if (step == shown_)
        return;
    shown_ = step;
    Send(true);
}

void LauncherProgress::Send(bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/org/example/Rennox/LauncherEntry"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://org.example.Rennox.desktop")
           << QVariantMap{{QStringLiteral("progress"), double(shown_) / Steps},
                          {QStringLiteral("progress-visible"), visible}};
    bus.send(update);
}

}  // namespace rennox::ui
