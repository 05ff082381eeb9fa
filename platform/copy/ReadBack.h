#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/checksums/HashAlgorithm.h"
#include "platform/process/Failure.h"

namespace rennox::platform {

// Proof that bytes written and synced are on the medium: a flush that
// succeeds proves nothing on media that acknowledge writes and drop them.
// The bytes are read back past the page cache, which would otherwise hand
// back what was written rather than what was stored.
class ReadBack final {
public:
    ReadBack();
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // Makes the next reads of the range come from the medium. Only synced
    // pages can be dropped, so this follows the fsync. The Compares that
    // follow read the range ahead of themselves, up to its end.
    void ForgetCached(int fd, std::int64_t at, std::int64_t length);

    enum class Result { Same, Differs };
    // Whether `output` holds, from `at` on, the first `length` bytes of
    // `source`, or why they could not be read. Reads in bounded pieces; the
    // memory used does not depend on `length`. Follows ForgetCached over the
    // output's range.
    Expected<Result> Compare(int output, std::int64_t at, int source, std::int64_t length);

    // A SHA-256 digest of `length` bytes of `fd` from `at` on, as reads give
    // them now: taken of an output's range right after it was written, it
    // stands for those bytes once the source they came from has changed.
    // Why not, where they could not all be read or hashed.
    using Digest = std::array<unsigned char, DigestLength(HashAlgorithm::Sha256)>;
    Expected<Digest> DigestOf(int fd, std::int64_t at, std::int64_t length);
    // Whether `output` holds, from `at` on, the bytes `digest` was taken of,
    // or why they could not be read. Follows ForgetCached over the output's
    // range.
    Expected<Result> CompareDigest(int output, std::int64_t at, std::int64_t length, const Digest& digest);

private:
    // Asks the disk for the output's bytes up to a little ahead of `at`.
    void AskAhead(int output, std::int64_t at);

    std::int64_t askedUpTo_ = 0;  // where the output has been asked for up to
    std::int64_t forgottenUpTo_ = 0;  // the end of the range ForgetCached dropped
    std::unique_ptr<char[]> outputPiece_;
    std::unique_ptr<char[]> sourcePiece_;
};

// Makes the next reads of the range come from the file's filesystem rather
// than from the page cache, as far as its pages are clean. The pages at
// either end may hold bytes of the neighbours, which lose nothing by being
// read again.
void DropCachedPages(int fd, std::int64_t at, std::int64_t length);

// True when every byte of `output` from `at` on, for `length` bytes, lies in
// the very blocks that hold `source`'s first `length` bytes, as after a clone
// on btrfs or XFS: nothing was written, so there is nothing to read back.
// False whenever the filesystem cannot say so for certain.
bool SharesSourceBlocks(int output, std::int64_t at, int source, std::int64_t length);

}  // namespace rennox::platform
