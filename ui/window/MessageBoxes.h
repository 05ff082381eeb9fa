#pragma once

#include <string>
#include <string_view>

#include <QtGlobal>

#include "core/ports/UserPorts.h"

class QWidget;

namespace rennox::ui {

// The program's messages: caption "Rennox", the text as it is, one OK
// button, no icon, and the whole program waits until it is acknowledged.
// Its questions look the same with "はい" and "いいえ" instead, "いいえ" the
// answer to Enter, Esc and the close box alike.
class MessageBoxes final : public core::MessageSink {
public:
    MessageBoxes() = default;
    Q_DISABLE_COPY_MOVE(MessageBoxes)

    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;

    // The window is closing on a request from outside and closes the boxes
    // open now: no later message is shown, and a later question is
    // answered "いいえ", as a closed one is.
    void Silence() { silenced_ = true; }

private:
    bool silenced_ = false;
};

// An error that escaped an event handler or the start-up, told to the user
// with the error icon.
void ShowException(std::string_view message);

// The message with a full stop added, unless it is empty or already ends in
// an ASCII character at or below "." (a full stop, a blank, punctuation).
std::string ExceptionText(std::string_view message);

}  // namespace rennox::ui
