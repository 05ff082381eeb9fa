/*
 * Reads stored bytes back in pieces and holds them against a source file or a digest, and
 * separately tells from the filesystem's extent maps whether two ranges lie in the same blocks.
 * ForgetCached comes first: besides dropping the pages it sets the two marks that AskAhead steers
 * by during the reads that follow. Those marks and the piece buffers belong to the object and are
 * reused by its calls, so two threads must not share one ReadBack. SharesSourceBlocks uses none of
 * that state and reads no file contents.
 */
#include "platform/copy/ReadBack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/checksums/Digester.h"

namespace rennox::platform {
namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A read waits for its own bytes and no more: read back one by one, small
// sources would each wait for the disk. Asking ahead keeps the disk busy
// with the pieces to come, which on most disks reads several times as fast.
// The window moves on in halves, so it never runs dry.
constexpr std::int64_t kAskAhead = std::int64_t{8} << 20;

// Reads until `size` bytes or the end: the count read, or -1.
ssize_t ReadFully(int fd, char* into, std::size_t size, std::int64_t at)
{
    // One pread may return fewer bytes than asked for, so the loop goes on from where it stopped.
    // A count below `size` therefore means the file ended there, which the callers rely on. An
    // error after some bytes gives -1, not the partial count.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, off_t(at) + off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// All in bytes: `logical` is an offset in the file, `physical` one on the device.
struct Extent {
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t length = 0;
    std::uint32_t flags = 0;
};

// The file's extents that meet [start, start + length), in order; nothing
// when the filesystem does not map its files.
std::optional<std::vector<Extent>> Extents(int fd, std::uint64_t start, std::uint64_t length)
{
    constexpr std::uint32_t kBatch = 128;
    // Room for the header and the extents that follow it in memory. A file in more than 128
    // extents takes several rounds, each starting where the last extent of the round before ended.
    std::vector<char> request(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
    std::vector<Extent> extents;
    const std::uint64_t end = start + length;
    std::uint64_t from = start;
    while (from < end) {
        // The kernel answers into this same buffer, so what the last round left there must go
        // before the next request.
        std::fill(request.begin(), request.end(), '\0');
        auto* map = reinterpret_cast<fiemap*>(request.data());
        map->fm_start = from;
        map->fm_length = end - from;
        // Has the file's dirty data written out first, so that extents whose place was not yet
        // chosen get an address.
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return std::nullopt;
        // Nothing mapped from here on, only a hole; stopping here also keeps the back() below from
        // meeting an empty list.
        if (map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& found = map->fm_extents[i];
            extents.push_back({found.fe_logical, found.fe_physical, found.fe_length, found.fe_flags});
            last = last || (found.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        const Extent& back = extents.back();
        // An extent ending at or before `from` would make the next request the same as this one,
        // and the loop endless.
        if (last || back.logical + back.length <= from)
            break;
        from = back.logical + back.length;
    }
    return extents;
}

// The extent holding `offset`, or null for a hole.
const Extent* Holding(const std::vector<Extent>& extents, std::uint64_t offset)
{
    // Finds the first extent that begins after `offset`; only the one before it can hold it, which
    // needs the list in logical order. With extents [0, 4096) and [8192, 12288), offset 5000 leads
    // back to the first, which ends too early, so it is in a hole.
    const auto after = std::upper_bound(extents.begin(), extents.end(), offset,
                                        [](std::uint64_t at, const Extent& extent) { return at < extent.logical; });
    if (after == extents.begin())
        return nullptr;
    const Extent& candidate = *std::prev(after);
    return offset < candidate.logical + candidate.length ? &candidate : nullptr;
}

// Extents whose physical address says where their bytes are, byte for byte.
bool PlainlyShared(const Extent& extent)
{
    // Any of these flags means the address is missing or is not where the plain bytes are: packed,
    // encrypted or inline data, or unwritten blocks, which read as zeros whatever they hold.
    constexpr std::uint32_t kUnclear = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED
                                       | FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED
                                       | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_UNWRITTEN;
    return (extent.flags & FIEMAP_EXTENT_SHARED) != 0 && (extent.flags & kUnclear) == 0;
}

}  // namespace

ReadBack::ReadBack()
    : outputPiece_(std::make_unique<char[]>(kPieceBytes)), sourcePiece_(std::make_unique<char[]>(kPieceBytes))
{}

void ReadBack::ForgetCached(int fd, std::int64_t at, std::int64_t length)
{
    // An empty window at the start of the range, so that the first piece asks at once; marks left
    // from an earlier range would hold requests back or cut them short.
    askedUpTo_ = at;
    forgottenUpTo_ = at + length;
    DropCachedPages(fd, at, length);
}

void DropCachedPages(int fd, std::int64_t at, std::int64_t length)
{
    // The kernel leaves partly covered pages in the cache, so the range grows to whole ones. With
    // 4096-byte pages, 100 bytes at 5000 become [4096, 8192).
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    const std::int64_t first = at / page * page;
    const std::int64_t end = (at + length + page - 1) / page * page;
    ::posix_fadvise(fd, off_t(first), off_t(end - first), POSIX_FADV_DONTNEED);
}

void ReadBack::AskAhead(int output, std::int64_t at)
{
    // From offset 0 of a long range the first call asks for [0, 8 MiB). Pieces at 1, 2 and 3 MiB
    // return here, and the one at 4 MiB asks for [8, 12 MiB).
    if (at + kAskAhead / 2 < askedUpTo_)
        return;
    const std::int64_t from = std::max(at, askedUpTo_);
    // Never past the range ForgetCached dropped. Before any ForgetCached both marks are 0, so a
    // digest taken then asks for nothing ahead.
    const std::int64_t to = std::min(forgottenUpTo_, at + kAskAhead);
    if (from >= to)
        return;
    ::posix_fadvise(output, off_t(from), off_t(to - from), POSIX_FADV_WILLNEED);
    askedUpTo_ = to;
}

Expected<ReadBack::Result> ReadBack::Compare(int output, std::int64_t at, int source, std::int64_t length)
{
    for (std::int64_t done = 0; done < length;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(length - done, std::int64_t(kPieceBytes)));
        // Asked for before the source is read, so the disk can fetch the output's bytes meanwhile.
        AskAhead(output, at + done);
        const ssize_t expected = ReadFully(source, sourcePiece_.get(), piece, done);
        const ssize_t written = ReadFully(output, outputPiece_.get(), piece, at + done);
        if (expected < 0)
            return Failure{"reading a source back", errno};
        if (written < 0)
            return Failure{"reading the output back", errno};
        // A file that ends early on either side counts as a difference, not as a failure to read.
        if (std::size_t(expected) != piece || std::size_t(written) != piece
            || std::memcmp(sourcePiece_.get(), outputPiece_.get(), piece) != 0)
            return Result::Differs;
        done += std::int64_t(piece);
    }
    return Result::Same;
}

Expected<ReadBack::Digest> ReadBack::DigestOf(int fd, std::int64_t at, std::int64_t length)
{
    Digester hash(HashAlgorithm::Sha256);
    for (std::int64_t done = 0; done < length;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(length - done, std::int64_t(kPieceBytes)));
        AskAhead(fd, at + done);
        const ssize_t got = ReadFully(fd, outputPiece_.get(), piece, at + done);
        if (got < 0)
            return Failure{"reading the output back for its digest", errno};
        // Unlike in Compare, an early end is a failure here, with 0 for errno because no call
        // failed; CompareDigest passes it on instead of answering Differs.
        if (got != ssize_t(piece))
            return Failure{"the output ended before its digest was taken", 0};
        if (!hash.Add(outputPiece_.get(), piece))
            return Failure{"OpenSSL could not hash the output's bytes", 0};
        done += std::int64_t(piece);
    }
    const auto result = hash.Finish();
    if (!result)
        return Failure{"OpenSSL could not finish the output's digest", 0};
    Digest digest{};
    std::copy(result->begin(), result->end(), digest.begin());
    return digest;
}

Expected<ReadBack::Result> ReadBack::CompareDigest(int output, std::int64_t at, std::int64_t length,
                                                   const Digest& digest)
{
    const Expected<Digest> stored = DigestOf(output, at, length);
    if (!stored)
        return stored.failure();
    return stored.value() == digest ? Result::Same : Result::Differs;
}

bool SharesSourceBlocks(int output, std::int64_t at, int source, std::int64_t length)
{
    // Also keeps negative values out of the unsigned arithmetic below.
    if (length <= 0 || at < 0)
        return false;
    const auto written = Extents(output, std::uint64_t(at), std::uint64_t(length));
    const auto original = Extents(source, 0, std::uint64_t(length));
    if (!written || !original)
        return false;
    for (std::uint64_t offset = 0; offset < std::uint64_t(length);) {
        const Extent* mine = Holding(*written, std::uint64_t(at) + offset);
        const Extent* theirs = Holding(*original, offset);
        // A hole on either side ends it, even where both files have one at the same place.
        if (mine == nullptr || theirs == nullptr || !PlainlyShared(*mine) || !PlainlyShared(*theirs))
            return false;
        // The two files may be cut into extents differently, so addresses are compared at the
        // byte, not at the extents' starts. If the output's extent is 8192 long and the source's
        // 4096, both at 1048576, the first step covers 4096 bytes; the source's next extent must
        // then lie at 1052672.
        const std::uint64_t intoMine = std::uint64_t(at) + offset - mine->logical;
        const std::uint64_t intoTheirs = offset - theirs->logical;
        if (mine->physical + intoMine != theirs->physical + intoTheirs)
            return false;
        // Goes to the nearer extent end. Holding returned extents that contain the offset, so the
        // step is at least one byte.
        offset += std::min(mine->length - intoMine, theirs->length - intoTheirs);
    }
    return true;
}

}  // namespace rennox::platform
