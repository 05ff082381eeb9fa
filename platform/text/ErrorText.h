#pragma once

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

namespace rennox::platform {

// The C library's message for the system error `error`, in the language the
// user's LC_MESSAGES names, so that a full disk reads otherwise than a
// dying one. Safe on any thread, as a join fails off the window's: the
// locale is an object of its own, not the process's. Always UTF-8, as the
// program's own texts are, whatever the user's character set.
inline std::string ErrorText(int error)
{
    static const locale_t user = [] {
        locale_t messages = ::newlocale(LC_MESSAGES_MASK, "", locale_t{});
        if (!messages)
            messages = ::newlocale(LC_MESSAGES_MASK, "C", locale_t{});
        // The catalog's text is converted to the locale's character set.
        const locale_t utf8 = messages ? ::newlocale(LC_CTYPE_MASK, "C.UTF-8", messages) : locale_t{};
        return utf8 ? utf8 : messages;
    }();
    if (!user)
        return "errno " + std::to_string(error);
    return ::strerror_l(error, user);
}

}  // namespace rennox::platform
