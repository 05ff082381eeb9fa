#pragma once

#include <string>

namespace rennox::platform {

// A path as a user typed it, made absolute against the current folder: the
// folder part resolved, the last component kept byte for byte, so that the
// name shown and looked at is the one given. An absolute path stays as it is.
std::string AbsolutePath(const std::string& path);

}  // namespace rennox::platform
