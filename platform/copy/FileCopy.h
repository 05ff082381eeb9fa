#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/files/FileDescriptor.h"
#include "platform/process/Failure.h"

namespace rennox::platform {

struct CopyResult {
    std::int64_t bytes = 0;  // copied before the end or the failure
    int error = 0;  // errno of the failure, 0 when the end or `length` was reached
};

// How far a copy into a file has got, told as it goes, for readers that
// trail it: they read the bytes the copy put there as soon as they are
// there, while the copy goes on. Shared between the copy and its readers.
class CopyProgress final {
public:
    CopyProgress() = default;
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    // The copy's side. Start before the first byte: the bytes go into `to`
    // from `at` on; the readers read through a descriptor of their own,
    // so the copy's may be closed once it has ended. Advance as bytes are
    // in, End once no more come, however the copy ended.
    void Start(int to, std::int64_t at);
    void Advance(std::int64_t copied);
    void End(std::int64_t copied);

    // A readers' side. Nobody wants the bytes any more: every reader that
    // waits, or asks later, hears so.
    void Stop();

    struct Copied {
        Expected<int> fd;  // the file the bytes are in, or why it could not be had
        std::int64_t at = 0;  // where they begin
        std::int64_t bytes = 0;  // how many are there
        bool ended = false;  // no more will come
        bool stopped = false;
    };
    // Waits until more than `seen` bytes are there, the copy has ended or
    // the readers are stopped.
    Copied WaitPast(std::int64_t seen);
    bool Stopped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FileDescriptor file_;
    Failure unreadable_{"a copy ended before it began", 0};  // where file_ is not open
    bool started_ = false;
    std::int64_t at_ = 0;
    std::int64_t copied_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
};

// Copies the first `length` bytes of `from` (fewer where it ends sooner)
// into `to` from offset `at` on, leaving both descriptors' own offsets alone.
// The kernel moves the data (sharing extents where the filesystem can);
// where it cannot, a read/write loop through a small buffer does. Memory use
// does not depend on the size of the file. With `progress`, the copy goes in
// steps and tells it of each. `copying` hears the count copied so far after
// each stretch, 64 MiB at most.
CopyResult CopyPrefix(int from, int to, std::int64_t at, std::int64_t length, CopyProgress* progress = nullptr,
                      const std::function<void(std::int64_t copied)>& copying = {});

// Copies `length` bytes of `from`, from offset `at` on, to the start of
// `to`: a clone where the filesystem shares blocks between files, a copy
// where not.
CopyResult CopyRange(int from, std::int64_t at, int to, std::int64_t length);

}  // namespace rennox::platform
