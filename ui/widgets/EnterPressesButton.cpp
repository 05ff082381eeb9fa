/*
 * Filters the button's key presses and turns a plain Return or Enter into a click; everything else
 * goes on to the base class.
 */
#include "ui/widgets/EnterPressesButton.h"

#include <QKeyEvent>
#include <QPushButton>

namespace rennox::ui {

EnterPressesButton::EnterPressesButton(QPushButton& button) : QObject(&button), button_(button)
{
    button.installEventFilter(this);
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that modifier is ignored below.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Ctrl+Enter and the like are someone else's; a held Enter presses once.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (!key->isAutoRepeat())
        button_.click();
    // Repeats are consumed too, so they do not travel on to the parent widget.
    return true;
}

}  // namespace rennox::ui
