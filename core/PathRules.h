#pragma once

#include <string>
#include <string_view>

namespace rennox::core {

struct SplitName {
    std::string directory;       // D
    bool separatorAfterDirectory = false;
    std::string base;            // B
    std::string extension;       // E, with its dot
};

SplitName SplitForSuggestion(std::string_view path);

// The output name suggested for a first source: its folder, its name with
// "_CAT" before the extension.
std::string SuggestedOutputPath(std::string_view firstSource);

}  // namespace rennox::core
