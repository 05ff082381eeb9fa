#include "platform/OutputRoom.h"

#include <climits>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ExtentSharing.h"
#include "platform/LargestFile.h"
#include "platform/MountTable.h"
#include "platform/RoomNeeded.h"

namespace rennox::platform {
namespace {

// ext4 keeps blocks back for root; a process that may use them has them.
bool MayUseReservedBlocks()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, data) == 0
           && (data[CAP_TO_INDEX(CAP_SYS_RESOURCE)].effective & CAP_TO_MASK(CAP_SYS_RESOURCE)) != 0;
}

std::int64_t FreeBytes(const struct statvfs& space)
{
    const std::uint64_t blocks = MayUseReservedBlocks() ? space.f_bfree : space.f_bavail;
    std::int64_t bytes = 0;
    return __builtin_mul_overflow(blocks, std::uint64_t(space.f_frsize), &bytes) ? INT64_MAX : bytes;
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
        room.size += row.size;
    RoomTerms terms{deleting, true};
    // A file-size limit stops writing, not renaming: a first source renamed
    // into place may be larger than the limit.
    if (room.size > MayStayUnwritten(rows, terms)
        && (!FileSizeLimitAllows(room.size)
            || !FilesystemTakes(folder, outputFilesystem ? outputFilesystem->type : std::string(), room.size))) {
        room.verdict = OutputRoom::Verdict::TooLarge;
        return room;
    }

    struct statvfs space {};
    // Some FUSE filesystems tell nothing of their room: all zeros.
    if (::fstatvfs(folder, &space) != 0 || space.f_blocks == 0)
        return room;
    room.free = FreeBytes(space);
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
