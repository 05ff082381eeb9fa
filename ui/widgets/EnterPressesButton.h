#pragma once

#include <QObject>

class QPushButton;

namespace rennox::ui {

// Enter and Return press a focused button, as Space does, as they do on
// every desktop. Qt leaves them to a dialog's default button instead; the
// main window has none, so Enter in its output edit still starts nothing.
class EnterPressesButton final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnterPressesButton)

public:
    // Owned by the button.
    explicit EnterPressesButton(QPushButton& button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton& button_;
};

}  // namespace rennox::ui
