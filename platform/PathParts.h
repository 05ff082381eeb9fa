#pragma once

#include <string>
#include <utility>

namespace rennox::platform {

// A path's folder, up to and including its last "/" ("." for a bare name),
// and its last component ("" when it ends in "/"), for the *at calls.
inline std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The path by which the kernel reaches the very file open at `fd`, whatever
// names it has by now, or none.
inline std::string ThroughProc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace rennox::platform
