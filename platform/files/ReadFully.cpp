/*
 * Repeats pread, which leaves the descriptor's own offset alone, until the buffer is full or no
 * more comes.
 */
#include "platform/files/ReadFully.h"

#include <cerrno>
#include <unistd.h>

namespace rennox::platform {

bool ReadFully(int fd, void* into, std::size_t length, std::int64_t at)
{
    auto* bytes = static_cast<unsigned char*>(into);
    for (std::size_t done = 0; done < length;) {
        const ssize_t got = ::pread(fd, bytes + done, length - done, off_t(at + std::int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file does not set errno, so a stale value would pass for a failed read.
            if (got == 0)
                errno = 0;
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

}  // namespace rennox::platform
