#include "platform/room/ExtentSharing.h"

#include <cerrno>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include "platform/output/NewFile.h"

namespace rennox::platform {
namespace {

// Where copy_file_range hands the copy to a server or a daemon, which may
// well clone on its own disk although the mount here cannot clone.
bool CopiedElsewhere(long type)
{
    switch (type) {
    case NFS_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool CopiesMayShareExtents(int folder)
{
    struct statfs filesystem {};
    if (::fstatfs(folder, &filesystem) != 0 || CopiedElsewhere(long(filesystem.f_type)))
        return true;
    // Cloning one empty file onto another asks the filesystem whether it
    // can clone at all, at the cost of two files no name leads to.
    const FileDescriptor from = MakeProbeFile(folder);
    const FileDescriptor to = from.IsOpen() ? MakeProbeFile(folder) : FileDescriptor();
    if (!to.IsOpen() || ::ioctl(to.Get(), FICLONE, from.Get()) == 0)
        return true;
    // Only a refusal of cloning as such is a no; anything else may be this
    // probe's own trouble.
    return errno != EOPNOTSUPP && errno != ENOTTY && errno != EXDEV;
}

}  // namespace rennox::platform
