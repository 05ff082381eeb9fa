#pragma once

#include <cstdint>

namespace rennox::platform {

struct CopyResult {
    std::int64_t bytes = 0;  // copied before the end or the failure
    int error = 0;           // errno of the failure, 0 when the end was reached
};

// Copies from offset 0 of `from` to its end, as the file is at that moment,
// into `to` from offset `at` on, leaving both descriptors' own offsets alone.
// The kernel moves the data (sharing extents where the filesystem can);
// where it cannot, a read/write loop through a small buffer does. Memory use
// does not depend on the size of the file.
CopyResult CopyWhole(int from, int to, std::int64_t at);

}  // namespace rennox::platform
