#pragma once

#include <cstdint>
#include <string>

namespace rennox::platform {

// False when the filesystem of `folder` (mounted as `mountType`, as the
// mount table names it) cannot hold a file of `size` bytes; true when it
// can or does not tell.
bool FilesystemTakes(int folder, const std::string& mountType, std::int64_t size);

// False when the process's file-size limit (ulimit -f) stops a file short
// of `size` bytes.
bool FileSizeLimitAllows(std::int64_t size);

}  // namespace rennox::platform
