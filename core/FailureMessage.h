#pragma once

#include <string>

#include "platform/ErrorText.h"

namespace rennox::core {

// A message that ends a join, with the system's words for the error that
// caused it on a line of its own, where one did: a full disk and a dying
// one must not read alike.
inline std::string WithCause(std::string message, int error)
{
    if (error != 0)
        message += "\n" + platform::ErrorText(error);
    return message;
}

}  // namespace rennox::core
