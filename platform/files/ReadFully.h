#pragma once

#include <cstddef>
#include <cstdint>

namespace rennox::platform {

// Reads `length` bytes of `fd` from `at`, however many reads that takes.
// False where a read fails, errno saying why, or where the file ends first,
// errno then 0.
bool ReadFully(int fd, void* into, std::size_t length, std::int64_t at);

}  // namespace rennox::platform
