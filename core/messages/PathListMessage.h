#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/messages/Texts.h"

namespace rennox::core {

// A message box taller than the screen shows neither its end nor its OK
// button.
inline constexpr std::size_t kPathsShown = 20;

// Adds to `message`, a blank line after what it holds, `heading` and the
// paths one a line; those past the first kPathsShown, and `unlisted` more
// that were never listed, are counted instead.
inline void AddPathList(std::string& message, const char* heading, const std::vector<std::string>& paths,
                        std::size_t unlisted = 0)
{
    if (paths.empty())
        return;
    if (!message.empty())
        message += "\n\n";
    message += heading;
    for (std::size_t i = 0; i < paths.size() && i < kPathsShown; ++i)
        message += "\n" + paths[i];
    if (const std::size_t counted = paths.size() - std::min(paths.size(), kPathsShown) + unlisted; counted > 0)
        message += "\n" + std::string(kMoreSources) + std::to_string(counted) + kFilesCounted;
}

}  // namespace rennox::core
