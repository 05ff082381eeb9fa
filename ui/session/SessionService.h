#pragma once

#include <QDBusConnection>
#include <QObject>

namespace rennox::ui {

class WindowOpener;

// The program's place in the desktop session: one window per session, named
// on the session bus by the desktop entry's id, as D-Bus activation and
// org.freedesktop.Application want.
extern const char kApplicationBusName[];
extern const char kApplicationObjectPath[];
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";

// Claims the name for this process and takes what desktops and later starts
// of the program send to it, for as long as it lives.
class SessionService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionService)

public:
    enum class Standing {
        // No session bus, or it would not answer: the program goes its own way.
        Alone,
        // This process has the name and takes the requests.
        Owner,
        // Another process of this session has it.
        Taken,
    };

    SessionService(const QDBusConnection& bus, WindowOpener& opener);
    ~SessionService() override;

    Standing Claim() const { return standing_; }

private:
    QDBusConnection bus_;
    Standing standing_ = Standing::Alone;
};

}  // namespace rennox::ui
