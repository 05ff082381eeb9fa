#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rennox::platform {

// False when the filesystem of `folder` (mounted as `mountType`, as the
// mount table names it) cannot hold a file of `size` bytes; true when it
// can or does not tell.
bool FilesystemTakes(int folder, const std::string& mountType, std::int64_t size);

// The process's own file-size limit (ulimit -f) in bytes; none when it has
// none or it cannot be read.
std::optional<std::int64_t> FileSizeLimit();

}  // namespace rennox::platform
