#include "platform/copy/CopyHashing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/copy/ReadBack.h"
#include "platform/files/LocalFilesystem.h"
#include "platform/files/PathParts.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

// Read in pieces that fit the processor's cache; larger ones read no faster
// (see bench/hashing_bench.cpp). Read rather than mapped, which is no faster
// either, so that a file cut short meanwhile by another program ends the
// read instead of killing the program.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

CopyHashing::CopyHashing(std::int64_t length, std::vector<Digester*> digesters) : length_(length)
{
    done_.reserve(digesters.size());
    try {
        for (Digester* digester : digesters)
            done_.emplace_back([this, digester] { return Hash(*digester); });
    } catch (...) {
        // The tasks made already wait for a copy that will now never start.
        progress_.Stop();
        throw;
    }
}

CopyHashing::~CopyHashing()
{
    // Nobody asks for the digests any more: a thread stops at its next
    // piece rather than read the rest of a large copy for nothing, and
    // work that had no thread stays undone as its task goes.
    progress_.Stop();
}

bool CopyHashing::Hash(Digester& digester)
{
    std::unique_ptr<char[]> piece;
    std::optional<bool> cacheTrusted;
    for (std::int64_t done = 0; done < length_;) {
        CopyProgress::Copied copied = progress_.WaitPast(done);
        if (!cacheTrusted && copied.fd >= 0)
            cacheTrusted = WrittenOnlyHere(copied.fd);
        // A filesystem that may not have kept what the cache holds is read
        // past the cache, and only once the copy is over: reading while it
        // writes is more than some (fusefat) can take.
        while (cacheTrusted == false && !copied.ended && !copied.stopped)
            copied = progress_.WaitPast(copied.bytes);
        if (copied.stopped)
            return false;
        if (copied.fd < 0)
            return false;
        const std::int64_t there = std::min(copied.bytes, length_);
        if (there <= done) {
            LogFailure(LogConcern::Checksums, "a copy ended before its checksum was taken of its whole length",
                       LoggedName(copied.fd));
            return false;
        }
        if (cacheTrusted == false) {
            // Only clean pages can be dropped.
            ::fdatasync(copied.fd);
            DropCachedPages(copied.fd, copied.at + done, there - done);
        }
        if (!piece)
            piece = std::make_unique<char[]>(std::size_t(std::min<std::int64_t>(length_, kPieceBytes)));
        while (done < there) {
            if (progress_.Stopped())
                return false;
            const std::size_t wanted = std::size_t(std::min<std::int64_t>(there - done, kPieceBytes));
            const ssize_t got = ::pread(copied.fd, piece.get(), wanted, off_t(copied.at + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                int none = 0;
                error_.compare_exchange_strong(none, error);
                LogFailure(LogConcern::Checksums, "reading a copy to take its checksum", LoggedName(copied.fd), error);
                return false;
            }
            if (got == 0) {
                LogFailure(LogConcern::Checksums, "a copy was cut short before its checksum was taken",
                           LoggedName(copied.fd));
                return false;
            }
            if (!digester.Add(piece.get(), std::size_t(got))) {
                LogFailure(LogConcern::Checksums, "OpenSSL could not hash a copy's bytes for its checksum",
                           LoggedName(copied.fd));
                return false;
            }
            done += got;
        }
    }
    return true;
}

bool CopyHashing::Wait()
{
    if (!succeeded_) {
        bool all = true;
        for (BackgroundTask<bool>& done : done_)
            all = done.Get() && all;
        succeeded_ = all;
    }
    return *succeeded_;
}

}  // namespace rennox::platform
