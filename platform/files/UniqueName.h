#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace rennox::platform {

// Every name made unique here carries this many random lower-case hex
// digits: enough that two never meet, and a shape a later sweep can tell
// from a name a person chose.
inline constexpr std::size_t kUniqueTagDigits = 16;

// Tries names `prefix` + a tag + `suffix` until `make` takes one; `make`
// fails with EEXIST for a name in use. `name` is the name taken, or empty.
template <typename Make>
bool TakeUniqueName(std::string& name, const std::string& prefix, const std::string& suffix, Make make)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[kUniqueTagDigits + 1];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
        name = prefix + tag + suffix;
        if (make(name))
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// Whether `name` is one TakeUniqueName could have made of `prefix` and
// `suffix`.
inline bool IsUniqueName(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() != prefix.size() + kUniqueTagDigits + suffix.size() || !name.starts_with(prefix)
        || !name.ends_with(suffix))
        return false;
    for (const char c : name.substr(prefix.size(), kUniqueTagDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The prefix of a unique name for a file kept beside `name`:
// "<name>.<mark>-", so that the user sees whose it is, or just "<mark>-"
// where that would pass the longest name a folder takes.
inline std::string PrefixBeside(const std::string& name, std::string_view mark)
{
    const std::size_t tagged = name.size() + 1 + mark.size() + 1 + kUniqueTagDigits;
    return (tagged <= NAME_MAX ? name + "." : std::string()) + std::string(mark) + "-";
}

}  // namespace rennox::platform
