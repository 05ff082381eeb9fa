#pragma once

#include <string>
#include <string_view>

namespace rennox::core {

// What the core needs from the screen. The window implements these; tests
// give simple stand-ins.

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // One of the program's messages, shown as plain text; returns once the
    // user has acknowledged it. The text is UTF-8 and may hold path bytes
    // that are not.
    virtual void ShowMessage(const std::string& text) = 0;
    // A question the user answers with "はい" (true) or "いいえ"; "いいえ"
    // unless the user chooses otherwise. The text is as ShowMessage's.
    virtual bool AskYesNo(const std::string& question) = 0;
};

// The output edit, the one place where the output path is kept: whatever
// puts text there (typing, pasting, an input method, the save dialog, an
// assistive tool, the program), the core reads it there when it needs it.
class OutputEdit {
public:
    virtual ~OutputEdit() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Width in pixels of the text drawn in the list's font.
    virtual int TextWidth(std::string_view text) const = 0;
};

}  // namespace rennox::core
