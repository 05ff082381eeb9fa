#include "ui/widgets/KeyPressWatcher.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace rennox::ui {

KeyPressWatcher::KeyPressWatcher(QLineEdit& edit, std::function<void()> keyPressed,
                                 std::function<void(std::size_t)> charactersCommitted)
    : QObject(&edit), keyPressed_(std::move(keyPressed)), charactersCommitted_(std::move(charactersCommitted))
{
    edit.installEventFilter(this);
}

bool KeyPressWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // X11 gives Delete the character DEL, but Delete edits without
        // typing; Tab and Backtab move the focus and never reach the text.
        const bool typing = !key->text().isEmpty() && key->key() != Qt::Key_Delete && key->key() != Qt::Key_Tab
                            && key->key() != Qt::Key_Backtab;
        if (typing)
            keyPressed_();
    } else if (event->type() == QEvent::InputMethod) {
        const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
        if (!committed.isEmpty())
            charactersCommitted_(std::size_t(committed.toUcs4().size()));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace rennox::ui
