/*
 * Converts the line edit's text to and from path bytes.
 */
#include "ui/window/WindowOutputEdit.h"

#include <QLineEdit>

#include "ui/text/PathText.h"

namespace rennox::ui {

std::string WindowOutputEdit::Text() const { return PathBytes(edit_.text()); }

// This also clears the edit's undo history.
void WindowOutputEdit::SetText(const std::string& text) { edit_.setText(PathText(text)); }

}  // namespace rennox::ui
