#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/checksums/ByteSink.h"
#include "platform/copy/FileCopy.h"
#include "platform/process/BackgroundTask.h"
#include "platform/process/Failure.h"

namespace rennox::platform {

// Hashes the `length` bytes a copy writes, as the copy's progress tells
// they are there, reading them back from the file the copy wrote: the
// digests are of the bytes that file holds, whatever the file copied from
// held meanwhile. On a filesystem other clients write or that is served by
// a program (NFS, FUSE), the bytes are those it gives back, past the pages
// cached here. Each sink has a thread of its own trailing the copy, so
// that two digests of one copy take two cores; where no thread can be had,
// Wait does the work itself once the copy has ended.
// The sinks are the hashing's until Wait returns or the hashing is gone,
// and one given up on leaves its sinks part fed.
class CopyHashing final {
public:
    CopyHashing(std::int64_t length, std::vector<ByteSink*> sinks);
    CopyHashing(const CopyHashing&) = delete;
    CopyHashing& operator=(const CopyHashing&) = delete;
    // Stops the work under way at its next piece and waits for it: digests
    // nobody waits for are not worth the rest of a large copy.
    ~CopyHashing();

    // What the copy tells of how far it got.
    CopyProgress& Progress() { return progress_; }

    // Done once every byte was read and added; else why not (reading
    // failed, the copy ended sooner), logged. Asked again, gives the same
    // answer.
    Expected<> Wait();

private:
    Expected<> Feed(ByteSink& sink);

    const std::int64_t length_;
    CopyProgress progress_;
    std::vector<BackgroundTask<Expected<>>> done_;
    std::optional<Expected<>> outcome_;
};

}  // namespace rennox::platform
