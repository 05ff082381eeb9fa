#pragma once

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace rennox::platform {

// Tries names `prefix` + 16 random hex digits + `suffix` until `make` takes
// one; `make` fails with EEXIST for a name in use. `name` is the name taken,
// or empty.
template <typename Make>
bool TakeUniqueName(std::string& name, const std::string& prefix, const std::string& suffix, Make make)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[17];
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

}  // namespace rennox::platform
