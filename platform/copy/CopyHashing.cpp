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

CopyHashing::CopyHashing(std::int64_t length, std::vector<ByteSink*> sinks) : length_(length)
{
    done_.reserve(sinks.size());
    try {
        for (ByteSink* sink : sinks)
            done_.emplace_back([this, sink] { return Feed(*sink); });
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

Expected<> CopyHashing::Feed(ByteSink& sink)
{
    constexpr Failure kStopped{"a copy's checksum was no longer wanted", 0};
    std::unique_ptr<char[]> piece;
    std::optional<bool> cacheTrusted;
    for (std::int64_t done = 0; done < length_;) {
        CopyProgress::Copied copied = progress_.WaitPast(done);
        if (!cacheTrusted && copied.fd)
            cacheTrusted = WrittenOnlyHere(copied.fd.value());
        // A filesystem that may not have kept what the cache holds is read
        // past the cache, and only once the copy is over: reading while it
        // writes is more than some (fusefat) can take.
        while (cacheTrusted == false && !copied.ended && !copied.stopped)
            copied = progress_.WaitPast(copied.bytes);
        if (copied.stopped)
            return kStopped;
        if (!copied.fd)
            return copied.fd.failure();
        const int fd = copied.fd.value();
        const std::int64_t there = std::min(copied.bytes, length_);
        if (there <= done) {
            constexpr const char* kEndedSooner = "a copy ended before its checksum was taken of its whole length";
            LogFailure(LogConcern::Checksums, kEndedSooner, LoggedName(fd));
            return Failure{kEndedSooner, 0};
        }
        if (cacheTrusted == false) {
            // Only clean pages can be dropped.
            ::fdatasync(fd);
            DropCachedPages(fd, copied.at + done, there - done);
        }
        if (!piece)
            piece = std::make_unique<char[]>(std::size_t(std::min<std::int64_t>(length_, kPieceBytes)));
        while (done < there) {
            if (progress_.Stopped())
                return kStopped;
            const std::size_t wanted = std::size_t(std::min<std::int64_t>(there - done, kPieceBytes));
            const ssize_t got = ::pread(fd, piece.get(), wanted, off_t(copied.at + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                const Failure unread{"reading a copy to take its checksum", errno};
                LogFailure(LogConcern::Checksums, unread.step, LoggedName(fd), unread.error);
                return unread;
            }
            if (got == 0) {
                constexpr const char* kCutShort = "a copy was cut short before its checksum was taken";
                LogFailure(LogConcern::Checksums, kCutShort, LoggedName(fd));
                return Failure{kCutShort, 0};
            }
            if (!sink.Add(piece.get(), std::size_t(got))) {
                constexpr const char* kUnhashed = "OpenSSL could not hash a copy's bytes for its checksum";
                LogFailure(LogConcern::Checksums, kUnhashed, LoggedName(fd));
                return Failure{kUnhashed, 0};
            }
            done += got;
        }
    }
    return {};
}

Expected<> CopyHashing::Wait()
{
    if (!outcome_) {
        // The first failure, in the sinks' order, is the one told.
        Expected<> all;
        for (BackgroundTask<Expected<>>& done : done_) {
            Expected<> hashed = done.Get();
            if (all && !hashed)
                all = std::move(hashed);
        }
        outcome_ = std::move(all);
    }
    return *outcome_;
}

}  // namespace rennox::platform
