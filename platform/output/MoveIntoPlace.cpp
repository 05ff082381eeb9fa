#include "platform/output/MoveIntoPlace.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files/GuardedRename.h"
#include "platform/files/PathParts.h"
#include "platform/sources/WriteLease.h"

namespace rennox::platform {
namespace {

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

constexpr unsigned kLooked = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;

// What statx tells of `name` in the folder `at` (symlinks not followed),
// or of `at` itself when `name` is empty: 0, or why not (ENOTSUP where the
// mount it is on cannot be told).
int Look(int at, const std::string& name, struct statx& status)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(at, name.c_str(), flags, kLooked, &status) != 0)
        return errno;
    return (status.stx_mask & kLooked) == kLooked ? 0 : ENOTSUP;
}

bool SameFile(const struct statx& left, const struct statx& right)
{
    return left.stx_ino == right.stx_ino && left.stx_dev_major == right.stx_dev_major
           && left.stx_dev_minor == right.stx_dev_minor;
}

// Append-only, immutable or sealed for verity: a file that may not be
// renamed, replaced or opened for writing, or a folder whose names may not
// change. `name` in the folder `at`, or, when `name` is empty, `at` itself,
// then open for reading.
bool Sealed(int at, const std::string& name, const struct statx& status)
{
    constexpr std::uint64_t kTold = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if ((status.stx_attributes_mask & kTold) == kTold)
        return (status.stx_attributes & (kTold | STATX_ATTR_VERITY)) != 0;
    // Some filesystems keep the flags without telling statx of them.
    const FileDescriptor opened(
        name.empty() ? -1 : ::openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    int flags = 0;
    if (::ioctl(name.empty() ? at : opened.Get(), FS_IOC_GETFLAGS, &flags) == 0)
        return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL | FS_VERITY_FL)) != 0;
    // A filesystem without the flags cannot have them set.
    return errno != ENOTTY && errno != ENOTSUP && errno != ENOSYS;
}

// The group a file made in the folder gets.
gid_t NewFileGroup(const struct statx& folder)
{
    return (folder.stx_mode & S_ISGID) != 0 ? folder.stx_gid : ::getegid();
}

// Taking a name out of a folder (which replacing an older output does) needs
// write and search permission there, and in a sticky folder (/tmp) that the
// user own the file or the folder. Root's exemption from the latter is not
// counted on: such an output is copied over.
bool MayTakeOut(int folder, const struct statx& folderStatus, const struct statx& entry)
{
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0
           && ((folderStatus.stx_mode & S_ISVTX) == 0 || entry.stx_uid == ::geteuid()
               || folderStatus.stx_uid == ::geteuid());
}

bool HasDefaultAcl(int folder)
{
    // A filesystem without extended attributes has no ACLs either.
    return ::getxattr(ThroughProc(folder).c_str(), "system.posix_acl_default", nullptr, 0) >= 0
           || (errno != ENODATA && errno != ENOTSUP);
}

// A copy carries no ACL and no extended attribute, and a new file gets none
// but the folder's default ACL (refused anyway): a source with an ACL that
// lets another user in, or with any other attribute, would bring into the
// output what a copy would not. Any name at all counts, a security label
// too: where SELinux labels every file the first source is always copied,
// since the output's folder may label new files otherwise.
bool HasExtendedAttributes(int source)
{
    const ssize_t names = ::flistxattr(source, nullptr, 0);
    return names > 0 || (names < 0 && errno != ENOTSUP);
}

// Everything that could refuse the rename, or make the moved file differ
// from a copy, looked at while the source is still untouched.
bool MayMove(int source, int sourceFolder, const std::string& sourceName, int folder, const std::string& name)
{
    struct statx file {};
    struct statx named {};
    struct statx from {};
    struct statx to {};
    struct statx older {};
    if (Look(source, "", file) != 0 || Look(sourceFolder, sourceName, named) != 0 || Look(sourceFolder, ".", from) != 0
        || Look(folder, ".", to) != 0)
        return false;
    const int olderLooked = Look(folder, name, older);
    const bool olderExists = olderLooked == 0;
    if (!olderExists && olderLooked != ENOENT)
        return false;
    // An encrypted folder takes in only files of its own key, and a copy is
    // encrypted as its folder is; within one folder the two agree.
    const bool encrypted =
        ((file.stx_attributes | from.stx_attributes | to.stx_attributes) & STATX_ATTR_ENCRYPTED) != 0;
    return S_ISREG(file.stx_mode) && file.stx_nlink == 1 && file.stx_uid == ::geteuid()
           && file.stx_gid == NewFileGroup(to) && SameFile(named, file) && named.stx_mnt_id == from.stx_mnt_id
           && from.stx_mnt_id == to.stx_mnt_id && (!encrypted || SameFile(from, to))
           && (!olderExists
               || (S_ISREG(older.stx_mode) && !SameFile(older, file) && older.stx_mnt_id == to.stx_mnt_id
                   && MayTakeOut(folder, to, older) && !Sealed(folder, name, older)))
           && MayTakeOut(sourceFolder, from, file) && ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0
           && ::faccessat(sourceFolder, sourceName.c_str(), W_OK, AT_EACCESS) == 0 && !HasDefaultAcl(folder)
           && !HasExtendedAttributes(source) && !Sealed(source, "", file) && !Sealed(sourceFolder, ".", from)
           && !Sealed(folder, ".", to);
}

// The watch's read lease vouches that nobody wrote the file since it was
// opened, and no other descriptor of it is open anywhere: the kernel grants
// a write lease only then. The read lease is upgraded for the look and
// downgraded again, never let go, so that a writer coming meanwhile breaks
// it as it would have; a lease that does not read as a read lease
// afterwards was broken.
bool NobodyElseHasItOpen(int source)
{
    return ::fcntl(source, F_GETLEASE) == F_RDLCK && AskWriteLease(source) == WriteLease::Granted
           && ::fcntl(source, F_SETLEASE, F_RDLCK) == 0 && ::fcntl(source, F_GETLEASE) == F_RDLCK;
}

}  // namespace

MoveResult MoveIntoPlace(int source, const std::string& sourcePath, const FileIdentity& opened, int folder,
                         const std::string& name, const std::optional<FileIdentity>& replaceable)
{
    const auto [folderPath, sourceName] = SplitPath(sourcePath);
    FileDescriptor sourceFolder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    const auto mode = OutputMode(folder, name);
    if (!sourceFolder.IsOpen() || ::fstat(source, &status) != 0 || !mode || IdentityOf(source) != opened
        || !MayMove(source, sourceFolder.Get(), sourceName, folder, name) || !NobodyElseHasItOpen(source))
        return {};
    // The output's own descriptor, read-only so that a lease of its own can
    // watch it, takes that lease before the source's goes: a writer coming
    // at any moment of the move is seen. Non-blocking: should another
    // program hold a lease, the open fails instead of waiting for it.
    FileDescriptor output(::open(ThroughProc(source).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    auto watch = output.IsOpen() ? std::make_unique<WriteWatch>(output.Get()) : nullptr;
    if (!watch || !watch->Leased())
        return {};
    // The output opens for writing once it takes the next source, which
    // breaks every lease on the file, this process's too: the source's
    // watch can vouch for nothing from here on.
    ::fcntl(source, F_SETLEASE, F_UNLCK);
    MoveResult result{MoveOutcome::FailedAfterTouching, {}, {}};
    const auto now = IdentityOf(output.Get());
    if (!now || *now != opened || ::fchmod(output.Get(), *mode) != 0)
        return result;
    const RenameOutcome renamed = RenameReplacingOnly(sourceFolder.Get(), sourceName, folder, name, replaceable);
    if (renamed != RenameOutcome::Renamed) {
        ::fchmod(output.Get(), status.st_mode & 07777);
        if (renamed == RenameOutcome::NameTaken)
            result.outcome = MoveOutcome::NameTaken;
        return result;
    }
    result.outcome = MoveOutcome::Moved;
    result.output = std::move(output);
    result.watch = std::move(watch);
    return result;
}

}  // namespace rennox::platform
