/*
 * Turns what the stat calls report about a file into one FileIdentity, whether the file is given
 * by descriptor, by name in a folder or by path. A failed call gives an empty result.
 */
#include "platform/files/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace rennox::platform {
namespace {

FileIdentity FromStat(const struct stat& status)
{
    // Filled by position, so the order must stay that of the struct's fields.
    return FileIdentity{std::uint64_t(status.st_dev),         std::uint64_t(status.st_ino),
                        std::int64_t(status.st_size),         std::int64_t(status.st_mtim.tv_sec),
                        std::int64_t(status.st_mtim.tv_nsec), std::int64_t(status.st_ctim.tv_sec),
                        std::int64_t(status.st_ctim.tv_nsec)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return FromStat(status);
}

std::optional<FileIdentity> NamedFile(int folder, const std::string& name)
{
    struct stat status {};
    // The rename code reads errno after an empty result to tell a free name (ENOENT) from a
    // failure, so nothing here may overwrite it.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FromStat(status);
}

std::optional<FileIdentity> FreshIdentityOf(int fd)
{
    struct statx status {};
    constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    // The empty path with AT_EMPTY_PATH means `fd` itself. statx can succeed without filling every
    // field asked for, so the mask is checked too.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, kWanted, &status) != 0
        || (status.stx_mask & kWanted) != kWanted)
        return std::nullopt;
    // Joined into one number so that it compares with the st_dev that FromStat stores.
    return FileIdentity{std::uint64_t(makedev(status.stx_dev_major, status.stx_dev_minor)),
                        std::uint64_t(status.stx_ino),
                        std::int64_t(status.stx_size),
                        std::int64_t(status.stx_mtime.tv_sec),
                        std::int64_t(status.stx_mtime.tv_nsec),
                        std::int64_t(status.stx_ctime.tv_sec),
                        std::int64_t(status.stx_ctime.tv_nsec)};
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FromStat(status);
}

bool NameSameFile(const std::string& left, const std::string& right)
{
    const auto a = IdentityOf(left);
    const auto b = IdentityOf(right);
    // Two paths that name nothing are not the same file. Only device and inode count, so a write
    // between the two lookups does not matter.
    return a && b && a->SameFileAs(*b);
}

}  // namespace rennox::platform
