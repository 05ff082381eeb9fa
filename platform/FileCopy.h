#pragma once

#include <cstdint>
#include <functional>

namespace rennox::platform {

struct CopyResult {
    std::int64_t bytes = 0;  // copied before the end or the failure
    int error = 0;  // errno of the failure, 0 when the end or `length` was reached
};

// Copies the first `length` bytes of `from` (fewer where it ends sooner)
// into `to` from offset `at` on, leaving both descriptors' own offsets alone.
// The kernel moves the data (sharing extents where the filesystem can);
// where it cannot, a read/write loop through a small buffer does. Memory use
// does not depend on the size of the file. `copying` hears the count copied
// so far after each stretch, 64 MiB at most.
CopyResult CopyPrefix(int from, int to, std::int64_t at, std::int64_t length,
                      const std::function<void(std::int64_t copied)>& copying = {});

}  // namespace rennox::platform
