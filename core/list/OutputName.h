#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/UserPorts.h"

namespace rennox::core {

// A path cut as the suggestion needs it.
struct SplitName {
    std::string directory;
    bool separatorAfterDirectory = false;
    std::string base;
    std::string extension;  // with its dot
};

SplitName SplitForSuggestion(std::string_view path);

// The output name suggested for a first source: its folder, its name with
// "_CAT" before the extension.
std::string SuggestedOutputPath(std::string_view firstSource);

// The rules for the output edit: what it suggests from the first source,
// and whether the user has named the output (then suggestions stop). The
// text itself is only ever the edit's.
class OutputName final {
public:
    explicit OutputName(OutputEdit& edit);
    OutputName(const OutputName&) = delete;
    OutputName& operator=(const OutputName&) = delete;

    std::string Text() const { return edit_.Text(); }

    // A change of the rows with firstSource as the new first row.
    void Suggest(const std::string& firstSource);
    // The list became empty: the user's name is forgotten as well.
    void Forget();

    // A character reaches the edit from the keyboard, before it takes effect.
    void KeyPressed();
    // An input method is about to commit a string of count characters.
    void CharactersCommitted(std::size_t count);
    // The save dialog closed with the chosen path, or nothing when cancelled.
    void DialogClosed(const std::optional<std::string>& chosen);

    // Trims bytes 0-32 off both ends, writes the result back and returns it.
    std::string Trim();

private:
    void SetText(const std::string& text);

    OutputEdit& edit_;
    bool named_ = false;
};

}  // namespace rennox::core
