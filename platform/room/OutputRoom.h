#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rennox::platform {

// Whether the output's filesystem can take what a join will write, asked
// before anything is written.
struct OutputRoom {
    enum class Verdict {
        Fits,  // or nobody can tell
        TooLarge,  // the filesystem holds no file of `size` bytes, or no file at all is that large
        OverSizeLimit,  // the process may not write a file past `limit` bytes
        NoRoom,  // `needed` bytes at the least, of which only `free` are free
        // `needed` fits into `withReserve`, ext4's free blocks, but not into
        // `free`, those the process may surely use: only the reserved-blocks
        // user or group may write the rest, which takes the device to tell.
        ReserveOnly,
    };
    Verdict verdict = Verdict::Fits;
    // The output's length once every source is in; kLargestSize (SizeSum.h)
    // when that or more.
    std::int64_t size = 0;
    std::int64_t limit = 0;
    std::int64_t needed = 0;
    std::int64_t free = 0;
    std::int64_t withReserve = 0;
};

// `folder` is the output's folder (symlinks followed), -1 when it cannot be
// had; `sources` the rows' paths in list order, `repeatedLater` for each
// whether a later row names the same file. Refuses only a join that can
// never finish: one the rows up to the first that cannot be read already
// make too large, or that needs more room than is free even at the least
// the filesystem and the deletion may take (see LeastRoomNeeded); ext4's
// reserve counts as room only for a process that may surely use it. Blocks
// as long as the filesystem takes to answer.
OutputRoom CheckOutputRoom(int folder, const std::vector<std::string>& sources, const std::vector<bool>& repeatedLater,
                           bool deleting);

}  // namespace rennox::platform
