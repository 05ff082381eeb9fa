#pragma once

#include <cstdint>
#include <functional>

namespace rennox::platform {

// Largest amount moved between two calls of the caller's between-pieces
// function; also the most the kernel is asked to move at once.
inline constexpr std::int64_t kCopyPieceBytes = std::int64_t{16} << 20;

struct CopyResult {
    std::int64_t bytes = 0;  // copied before the end or the failure
    int error = 0;           // errno of the failure, 0 when the end was reached
};

// Copies from offset 0 of `from` to its end, as the file is at that moment,
// into `to` from offset `at` on, leaving both descriptors' own offsets alone.
// The kernel moves the data (sharing extents where the filesystem can);
// where it cannot, a read/write loop through a small buffer does. Memory use
// does not depend on the size of the file. `betweenPieces` runs after every
// piece of at most kCopyPieceBytes.
CopyResult CopyWhole(int from, int to, std::int64_t at, const std::function<void()>& betweenPieces);

}  // namespace rennox::platform
