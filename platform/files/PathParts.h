#pragma once

#include <climits>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "platform/files/FileIdentity.h"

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

// The path that leads to the file open at `fd` now, as the kernel knows it;
// none when no path does (the file lost its name, or it is out of this
// process's sight) or the path is longer than a path may be.
inline std::optional<std::string> CurrentPath(int fd)
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(ThroughProc(fd).c_str(), path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size() || path[0] != '/')
        return std::nullopt;
    path.resize(std::size_t(length));
    // Taken only where it leads to this very file: for a file that lost its
    // name the kernel gives the last one with " (deleted)" added, which leads
    // nowhere, or to another file.
    const auto named = IdentityOf(path);
    const auto open = IdentityOf(fd);
    if (!named || !open || !named->SameFileAs(*open))
        return std::nullopt;
    return path;
}

// What a log line names the file open at `fd` by: its path now, or where it
// has none, the descriptor's.
inline std::string LoggedName(int fd) { return CurrentPath(fd).value_or(ThroughProc(fd)); }

}  // namespace rennox::platform
