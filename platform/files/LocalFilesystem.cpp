/*
 * Compares the magic number fstatfs reports with a fixed list; a failed call or an unlisted type
 * gives false, the answer that promises nothing.
 */
#include "platform/files/LocalFilesystem.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace rennox::platform {

bool WrittenOnlyHere(int fd)
{
    struct statfs filesystem {};
    if (::fstatfs(fd, &filesystem) != 0)
        return false;
    switch (filesystem.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

}  // namespace rennox::platform
