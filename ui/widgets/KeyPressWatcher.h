#pragma once

#include <QObject>
#include <cstddef>
#include <functional>

class QLineEdit;

namespace rennox::ui {

// Tells about every character that reaches an edit from the keyboard before
// the edit acts on it: a key that delivers a character (Backspace and the
// other control characters included, Delete not) and each string that an
// input method commits.
class KeyPressWatcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyPressWatcher)

public:
    KeyPressWatcher(QLineEdit& edit, std::function<void()> keyPressed,
                    std::function<void(std::size_t)> charactersCommitted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> keyPressed_;
    std::function<void(std::size_t)> charactersCommitted_;
};

}  // namespace rennox::ui
