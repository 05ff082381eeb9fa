#include "platform/room/OutputRoom.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/files/SizeSum.h"
#include "platform/room/ExtentSharing.h"
#include "platform/room/LargestFile.h"
#include "platform/room/MountTable.h"
#include "platform/room/RoomNeeded.h"

namespace rennox::platform {
namespace {

std::int64_t BytesOf(std::uint64_t blocks, const struct statvfs& space)
{
    std::int64_t bytes = 0;
    return __builtin_mul_overflow(blocks, std::uint64_t(space.f_frsize), &bytes) ? kLargestSize : bytes;
}

// Only ext2, ext3 and ext4 keep blocks back, the difference between free
// and available; elsewhere (btrfs, xfs) what is free but not available is
// no room for anyone.
std::int64_t BytesWithReserve(int folder, const struct statvfs& space)
{
    struct statfs filesystem {};
    const bool keepsReserve = ::fstatfs(folder, &filesystem) == 0 && filesystem.f_type == EXT4_SUPER_MAGIC;
    return BytesOf(keepsReserve ? space.f_bfree : space.f_bavail, space);
}

// Root is the reserved-blocks user unless the superblock names another, and
// CAP_SYS_RESOURCE passes the reserve whoever it names; any other process
// may or may not be the user or group named, which only the device says.
bool MayUseReserve()
{
    if (::geteuid() == 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, data) == 0
           && (data[CAP_TO_INDEX(CAP_SYS_RESOURCE)].effective & CAP_TO_MASK(CAP_SYS_RESOURCE)) != 0;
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
    const std::int64_t available = BytesOf(space.f_bavail, space);
    const std::int64_t withReserve = std::max(available, BytesWithReserve(folder, space));
    room.free = withReserve > available && MayUseReserve() ? withReserve : available;

    const std::int64_t shared = LeastRoomNeeded(rows, terms);
    terms.sharing = false;
    const std::int64_t unshared = LeastRoomNeeded(rows, terms);
    std::optional<bool> clones;
    // The least the join needs of `free`: only where the least without
    // clones does not fit is the filesystem asked whether it clones.
    const auto neededOf = [&](std::int64_t free) {
        if (shared > free)
            return shared;
        if (unshared <= free)
            return unshared;
        if (!clones)
            clones = CopiesMayShareExtents(folder);
        return *clones ? shared : unshared;
    };
    room.needed = neededOf(room.free);
    if (room.needed <= room.free)
        return room;
    if (withReserve > room.free) {
        if (const std::int64_t needed = neededOf(withReserve); needed <= withReserve) {
            room.verdict = OutputRoom::Verdict::ReserveOnly;
            room.needed = needed;
            room.withReserve = withReserve;
            return room;
        }
    }
    room.verdict = OutputRoom::Verdict::NoRoom;
    return room;
}

}  // namespace rennox::platform
