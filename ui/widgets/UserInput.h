#pragma once

#include <QEvent>

namespace rennox::ui {

// Events by which the user acts on a window: the mouse's buttons and wheel,
// keys and shortcuts, input methods, touch, pens, context menus and drops.
// Moving the pointer is not acting.
bool IsUserInput(QEvent::Type type);

}  // namespace rennox::ui
