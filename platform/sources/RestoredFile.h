#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rennox::platform {

// Writes `length` bytes of the file open at `from`, from `at` on, into a
// new file at `path`; where another file has that name, into a new file
// beside it, `<name>.restored-<16 hex digits>`. The new file and its name are
// on disk before it returns. The path written, or nothing, errno saying
// why, and nothing left behind.
std::optional<std::string> RestoreFile(int from, std::int64_t at, std::int64_t length, const std::string& path);

}  // namespace rennox::platform
