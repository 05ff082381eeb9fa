#pragma once

#include <string>
#include <vector>

#include "core/Texts.h"

namespace rennox::core {

// A message box taller than the screen shows neither its end nor its OK
// button.
inline constexpr std::size_t kPathsShown = 20;

// Adds to `message`, a blank line after what it holds, `heading` and the
// paths one a line; those past the first kPathsShown are counted instead.
inline void AddPathList(std::string& message, const char* heading, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    if (!message.empty())
        message += "\n\n";
    message += heading;
    for (std::size_t i = 0; i < paths.size() && i < kPathsShown; ++i)
        message += "\n" + paths[i];
    if (paths.size() > kPathsShown)
        message += "\n" + std::string(kMoreSources) + std::to_string(paths.size() - kPathsShown) + kFilesCounted;
}

}  // namespace rennox::core
