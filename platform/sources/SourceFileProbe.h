#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rennox::platform {

struct SourceFileFacts {
    std::int64_t size = 0;
    std::int64_t lastWriteSeconds = 0;  // seconds since the Unix epoch, UTC
};

// Size and last-write time of a regular file (symlinks followed) that no other
// program holds open. Anything else, or a file that cannot be opened for
// reading, gives nothing. Never blocks, whatever the path names.
std::optional<SourceFileFacts> ProbeSourceFile(const std::string& path);

}  // namespace rennox::platform
