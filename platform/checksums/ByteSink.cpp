/*
 * Reads a stretch of a file once and hands each piece to the sinks in turn, on the caller's
 * thread, stopping at the first failure.
 */
#include "platform/checksums/ByteSink.h"

#include <algorithm>
#include <cerrno>

#include "platform/files/ReadFully.h"

namespace rennox::platform {

Expected<> FeedFrom(int fd, std::int64_t at, std::int64_t length, const std::vector<ByteSink*>& sinks)
{
    std::vector<unsigned char> piece(std::size_t(1) << 20);
    for (std::int64_t done = 0; done < length;) {
        // The last piece is cut to what remains: 2,500,000 bytes go as 1,048,576 twice, then
        // 402,848.
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(piece.size()), length - done));
        if (!ReadFully(fd, piece.data(), want, at + done))
            return Failure{"reading a file back for its checksums", errno};
        for (ByteSink* sink : sinks) {
            if (!sink->Add(piece.data(), want))
                return Failure{"a checksum could not take the bytes read", 0};
        }
        done += std::int64_t(want);
    }
    return {};
}

}  // namespace rennox::platform
