#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text/ErrorText.h"

namespace rennox::core {

// A message that ends a join: the system's words for the error that caused
// it on a line of its own, where one did (a full disk and a dying one must
// not read alike), then the files it is about, one a line, so that the user
// knows which one to look at.
inline std::string WithCause(std::string message, int error, std::initializer_list<std::string_view> paths)
{
    if (error != 0)
        message += "\n" + platform::ErrorText(error);
    for (const std::string_view path : paths) {
        if (path.empty())
            continue;
        message += '\n';
        message += path;
    }
    return message;
}

}  // namespace rennox::core
