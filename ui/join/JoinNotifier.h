#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <string>

class QWidget;

namespace rennox::ui {

class WindowJoinPanel;

// Tells the desktop, through its notification service, that a long join has
// ended while the user was looking elsewhere: a join that ends under the
// user's eyes, or soon, needs no word of its own.
class JoinNotifier final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kLongJoin{10'000};

    JoinNotifier(const QWidget& window, WindowJoinPanel& panel, std::chrono::milliseconds longJoin = kLongJoin);
    Q_DISABLE_COPY_MOVE(JoinNotifier)

private:
    void Ended(bool complete, const std::string& unvouched, const std::string& output, const std::string& rebuilt);

    const QWidget& window_;
    const std::chrono::milliseconds longJoin_;
    QElapsedTimer running_;
};

}  // namespace rennox::ui
