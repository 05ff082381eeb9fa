#include "platform/OutputRoom.h"

#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/ExtentSharing.h"
#include "platform/LargestFile.h"
#include "platform/MountTable.h"
#include "platform/RoomNeeded.h"
#include "platform/SizeSum.h"

namespace rennox::platform {
namespace {

// Only ext2, ext3 and ext4 keep blocks back, the difference between free
// and available; elsewhere (btrfs, xfs) what is free but not available is
// no room for anyone. Who may use ext4's reserve (CAP_SYS_RESOURCE, or the
// user or group the superblock names, root by default) cannot be known
// without reading the device: the check must never refuse a join the
// process may write, so the reserve counts as room.
std::int64_t FreeBytes(int folder, const struct statvfs& space)
{
    struct statfs filesystem {};
    const bool keepsReserve = ::fstatfs(folder, &filesystem) == 0 && filesystem.f_type == EXT4_SUPER_MAGIC;
    const std::uint64_t blocks = keepsReserve ? space.f_bfree : space.f_bavail;
    std::int64_t bytes = 0;
    return __builtin_mul_overflow(blocks, std::uint64_t(space.f_frsize), &bytes) ? kLargestSize : bytes;
}

// The rows a join may get to: it stops at the first source it cannot read.
std::vector<RowForRoom> RowsFor(int folder, const std::vector<std::string>& sources,
                                const std::vector<bool>& repeatedLater, const MountTable& mounts,
                                const std::optional<std::uint64_t>& outputMount)
{
    std::vector<RowForRoom> rows;
    struct stat output {};
    if (::fstat(folder, &output) != 0)
        return rows;
    const MountTable::Mount* outputFilesystem = outputMount ? mounts.Find(*outputMount) : nullptr;
    for (std::size_t row = 0; row < sources.size(); ++row) {
        const std::string& path = sources[row];
        struct stat source {};
        if (::stat(path.c_str(), &source) != 0 || !S_ISREG(source.st_mode)
            || ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
            break;
        const auto mount = MountIdOf(-1, path);
        const MountTable::Mount* filesystem = mount ? mounts.Find(*mount) : nullptr;
        RowForRoom one;
        one.size = source.st_size;
        // Subvolumes of one btrfs have st_dev values of their own, and
        // clone into each other all the same.
        one.outputFilesystem = filesystem && outputFilesystem ? filesystem->superblock == outputFilesystem->superblock
                                                              : source.st_dev == output.st_dev;
        one.outputMount = !mount || !outputMount || *mount == *outputMount;
        one.lastRowOfFile = row >= repeatedLater.size() || !repeatedLater[row];
        rows.push_back(one);
    }
    return rows;
}

}  // namespace

OutputRoom CheckOutputRoom(int folder, const std::vector<std::string>& sources, const std::vector<bool>& repeatedLater,
                           bool deleting)
{
    OutputRoom room;
    if (folder < 0)
        return room;
    const MountTable mounts;
    const auto outputMount = MountIdOf(folder, "");
    const MountTable::Mount* outputFilesystem = outputMount ? mounts.Find(*outputMount) : nullptr;
    const std::vector<RowForRoom> rows = RowsFor(folder, sources, repeatedLater, mounts, outputMount);
    for (const RowForRoom& row : rows)
        room.size = AddSizes(room.size, row.size);
    RoomTerms terms{deleting, true};
    if (room.size == kLargestSize) {
        room.verdict = OutputRoom::Verdict::TooLarge;
        return room;
    }
    // A file-size limit stops writing, not renaming: a first source renamed
    // into place may be larger than the limit.
    if (room.size > MayStayUnwritten(rows, terms)) {
        if (const auto limit = FileSizeLimit(); limit && room.size > *limit) {
            room.verdict = OutputRoom::Verdict::OverSizeLimit;
            room.limit = *limit;
            return room;
        }
        if (!FilesystemTakes(folder, outputFilesystem ? outputFilesystem->type : std::string(), room.size)) {
            room.verdict = OutputRoom::Verdict::TooLarge;
            return room;
        }
    }

    struct statvfs space {};
    // Some FUSE filesystems tell nothing of their room: all zeros.
    if (::fstatvfs(folder, &space) != 0 || space.f_blocks == 0)
        return room;
    room.free = FreeBytes(folder, space);
    room.needed = LeastRoomNeeded(rows, terms);
    if (room.needed <= room.free) {
        // Only where the least without clones does not fit either is the
        // filesystem asked whether it clones.
        terms.sharing = false;
        const std::int64_t unshared = LeastRoomNeeded(rows, terms);
        if (unshared <= room.free || CopiesMayShareExtents(folder))
            return room;
        room.needed = unshared;
    }
    room.verdict = OutputRoom::Verdict::NoRoom;
    return room;
}

}  // namespace rennox::platform
