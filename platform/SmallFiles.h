#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rennox::platform {

// One file of a folder and, where it could be read whole, its bytes.
struct SmallFile {
    std::string name;
    // Nothing when it is no regular file (nor a link to one), is larger
    // than allowed or could not be read; the cause is logged.
    std::optional<std::string> bytes;
};

// The files of `folder` whose names `wanted` accepts, folders aside, sorted
// by name, each read when it is a regular file of at most `largest` bytes.
// Nothing is read past `largest`, and a FIFO or device is never waited on.
// None when the folder cannot be read.
std::vector<SmallFile> ReadSmallFilesIn(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& wanted, std::size_t largest);

}  // namespace rennox::platform
