#include "platform/MoveIntoPlace.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/PathParts.h"

namespace rennox::platform {
namespace {

std::string ThroughProc(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The process's umask, read without changing it (umask(2) can only set it,
// and another thread may be creating files meanwhile).
std::optional<mode_t> CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::stoul(line.substr(6), nullptr, 8));
    }
    return std::nullopt;
}

// The mode the output would get from a copy: an older output's own, or
// that of any new file of the user's.
std::optional<mode_t> OutputMode(int folder, const std::string& name)
{
    struct stat older {};
    if (::fstatat(folder, name.c_str(), &older, 0) == 0)
        return S_ISREG(older.st_mode) ? std::optional<mode_t>(older.st_mode & 07777) : std::nullopt;
    if (errno != ENOENT)
        return std::nullopt;
    const auto mask = CurrentUmask();
    return mask ? std::optional<mode_t>(0666 & ~*mask) : std::nullopt;
}

// The group a file made in the folder gets.
gid_t NewFileGroup(const struct stat& folder)
{
    return (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
}

bool HasDefaultAcl(int folder)
{
    // A filesystem without extended attributes has no ACLs either.
    return ::getxattr(ThroughProc(folder).c_str(), "system.posix_acl_default", nullptr, 0) >= 0
           || (errno != ENODATA && errno != ENOTSUP);
}

// The source's name still names the very file that is open, not a link to it.
bool NamedDirectly(int sourceFolder, const std::string& name, const struct stat& source)
{
    struct stat named {};
    return ::fstatat(sourceFolder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == source.st_dev
           && named.st_ino == source.st_ino;
}

// No other descriptor of the file is open anywhere: the kernel grants a
// write lease only then. The lease is let go at once; what it proved holds
// until somebody opens the file again, which the caller's own checks see.
bool NobodyElseHasItOpen(int source)
{
    // A break would be signalled with SIGIO, whose default action ends us.
    if (::fcntl(source, F_SETSIG, SIGURG) != 0 || ::fcntl(source, F_SETLEASE, F_WRLCK) != 0)
        return false;
    ::fcntl(source, F_SETLEASE, F_UNLCK);
    return true;
}

bool MayMove(int source, const struct stat& status, int sourceFolder, const std::string& sourceName, int folder,
             const std::string& name)
{
    struct stat folderStatus {};
    struct stat older {};
    const bool olderIsSource = ::fstatat(folder, name.c_str(), &older, 0) == 0 && older.st_dev == status.st_dev
                               && older.st_ino == status.st_ino;
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid()
           && ::fstat(folder, &folderStatus) == 0 && folderStatus.st_dev == status.st_dev
           && status.st_gid == NewFileGroup(folderStatus) && !HasDefaultAcl(folder) && !olderIsSource
           && NamedDirectly(sourceFolder, sourceName, status)
           && ::faccessat(sourceFolder, sourceName.c_str(), W_OK, AT_EACCESS) == 0 && NobodyElseHasItOpen(source);
}

}  // namespace

FileDescriptor MoveIntoPlace(int source, const std::string& sourcePath, const FileIdentity& opened, int folder,
                             const std::string& name)
{
    const auto [folderPath, sourceName] = SplitPath(sourcePath);
    FileDescriptor sourceFolder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!sourceFolder.IsOpen() || ::fstat(source, &status) != 0
        || !MayMove(source, status, sourceFolder.Get(), sourceName, folder, name))
        return {};
    const auto mode = OutputMode(folder, name);
    if (!mode)
        return {};
    // Non-blocking: should another program hold a lease, the open fails
    // instead of waiting for it.
    FileDescriptor output(::open(ThroughProc(source).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const auto now = output.IsOpen() ? IdentityOf(output.Get()) : std::nullopt;
    if (!now || *now != opened)
        return {};
    const mode_t before = status.st_mode & 07777;
    if (::fchmod(output.Get(), *mode) != 0)
        return {};
    if (::renameat(sourceFolder.Get(), sourceName.c_str(), folder, name.c_str()) != 0) {
        ::fchmod(output.Get(), before);
        return {};
    }
    return output;
}

}  // namespace rennox::platform
