#include "platform/room/LargestFile.h"

#include <cerrno>
#include <climits>
#include <linux/magic.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/output/NewFile.h"

namespace rennox::platform {
namespace {

// The kernel's largest file for a FUSE mount is its own default, whatever
// the daemon's on-disk format holds, and the protocol has no word for it:
// all that tells the format is the subtype the daemon mounted itself as.
// So for the daemons whose format has a fixed largest file, and only for
// them, that file's size.
struct FuseLimit {
    std::string_view subtype;
    std::int64_t largest;
};
constexpr FuseLimit kFuseLimits[] = {
    {"fusefat", (std::int64_t{1} << 32) - 1},  // FAT12/16/32: a 32-bit size field
};

bool FuseTakes(const std::string& mountType, std::int64_t size)
{
    const std::size_t dot = mountType.find('.');
    const std::string_view subtype =
        dot == std::string::npos ? std::string_view() : std::string_view(mountType).substr(dot + 1);
    for (const FuseLimit& limit : kFuseLimits) {
        if (limit.subtype == subtype)
            return size <= limit.largest;
    }
    return true;
}

}  // namespace

bool FilesystemTakes(int folder, const std::string& mountType, std::int64_t size)
{
    struct statfs filesystem {};
    if (::fstatfs(folder, &filesystem) != 0)
        return true;
    if (filesystem.f_type == FUSE_SUPER_MAGIC)
        return FuseTakes(mountType, size);
    // Every filesystem holds files of 2 GiB less a byte: asking costs a
    // probe file.
    if (size <= INT_MAX)
        return true;
    // The kernel's own largest file for the filesystem (vfat's 4 GiB less a
    // byte, an NFS server's limit) is the furthest a regular file of it may
    // be sought to.
    const FileDescriptor probe = MakeProbeFile(folder);
    if (!probe.IsOpen())
        return true;
    return ::lseek(probe.Get(), off_t(size), SEEK_SET) >= 0 || errno != EINVAL;
}

std::optional<std::int64_t> FileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT64_MAX))
        return std::nullopt;
    return std::int64_t(limit.rlim_cur);
}

}  // namespace rennox::platform
