#pragma once

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

namespace rennox::testing {

// The C library's words for `error` in the locale the test's environment
// names, as the user reads them in a message.
inline std::string Words(int error)
{
    const locale_t named = ::newlocale(LC_ALL_MASK, "", locale_t{});
    const locale_t locale = named ? named : ::newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string words = ::strerror_l(error, locale);
    ::freelocale(locale);
    return words;
}

}  // namespace rennox::testing
