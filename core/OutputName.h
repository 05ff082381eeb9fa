#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/PathRules.h"

namespace rennox::core {

// The output path as the output edit shows it, and whether the user has
// named it (then suggestions from the first source stop).
class OutputName final {
public:
    explicit OutputName(PathSyntax syntax);
    OutputName(const OutputName&) = delete;
    OutputName& operator=(const OutputName&) = delete;

    const std::string& Text() const { return text_; }
    bool Named() const { return named_; }

    // Called whenever the text changes by any path but the user's editing.
    void SetTextListener(std::function<void()> listener);

    // A change of the rows with firstSource as the new first row.
    void Suggest(const std::string& firstSource);
    // The list became empty: the user's name is forgotten as well.
    void Forget();

    // A character reaches the edit from the keyboard, before it takes effect.
    void KeyPressed();
    // An input method committed a string of count characters.
    void CharactersCommitted(std::size_t count);
    // The user changed the text in the edit (typing, deleting, pasting).
    void Edited(std::string text);
    // The save dialog closed with the chosen path, or nothing when cancelled.
    void DialogClosed(const std::optional<std::string>& chosen);

    // Trims bytes 0-32 off both ends, writes the result back and returns it.
    const std::string& Trim();

private:
    void SetText(std::string text);

    PathSyntax syntax_;
    std::string text_;
    bool named_ = false;
    std::function<void()> listener_;
};

}  // namespace rennox::core
