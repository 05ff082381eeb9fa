#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace rennox::platform {

// How much a copy moves before it lets its caller in again. A piece starts
// at kFirst and doubles or halves, within its bounds, so that one takes
// between kQuick and kSlow: often enough for a window to repaint on a slow
// disk, seldom enough that the calls cost nothing on a fast one.
class PieceSize final {
public:
    static constexpr std::int64_t kFirst = std::int64_t{16} << 20;
    static constexpr std::int64_t kSmallest = std::int64_t{1} << 20;
    static constexpr std::int64_t kLargest = std::int64_t{1} << 30;
    static constexpr std::chrono::milliseconds kQuick{20};
    static constexpr std::chrono::milliseconds kSlow{80};

    std::int64_t Bytes() const { return bytes_; }
    // A whole piece took that long.
    void Took(std::chrono::steady_clock::duration time);

private:
    std::int64_t bytes_ = kFirst;
};

struct CopyResult {
    std::int64_t bytes = 0;  // copied before the end or the failure
    int error = 0;           // errno of the failure, 0 when the end was reached
};

// Copies from offset 0 of `from` to its end, as the file is at that moment,
// into `to` from offset `at` on, leaving both descriptors' own offsets alone.
// The kernel moves the data (sharing extents where the filesystem can);
// where it cannot, a read/write loop through a small buffer does. Memory use
// does not depend on the size of the file. `betweenPieces` runs after every
// piece (see PieceSize).
CopyResult CopyWhole(int from, int to, std::int64_t at, const std::function<void()>& betweenPieces);

}  // namespace rennox::platform
