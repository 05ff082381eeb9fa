#include "platform/output/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/FileIdentity.h"
#include "platform/files/GuardedRename.h"
#include "platform/files/LocalFilesystem.h"
#include "platform/files/PathParts.h"
#include "platform/files/UniqueName.h"
#include "platform/output/LeftOverOutputs.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

// Whether a new output may go on without its lock. Where every join's lock
// is seen (see WrittenOnlyHere), a sweep takes any hidden output it can
// lock, so one left unlocked could be taken from under its join: no. On the
// other filesystems (network, FUSE, FAT) a sweep takes only a file nobody
// changed for a day, far longer than a running join leaves it unwritten:
// there a filesystem without locks, or a lock it refuses, still lets the
// join run.
bool MayRunUnlocked(int fd) { return !WrittenOnlyHere(fd); }

// Locks a file just made under `name`. A sweep by another join may have
// found it unlocked in the moment between, and removed it or be about to:
// then false with EEXIST, so that another name is tried. A lock that fails
// otherwise where the file may not run unlocked is false with its cause,
// the file removed again.
bool LockedUnderName(int fd, int folder, const std::string& name)
{
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    if (!locked && lockError == EWOULDBLOCK) {
        errno = EEXIST;
        return false;
    }
    if (!locked && MayRunUnlocked(fd))
        return true;
    const std::optional<FileIdentity> made = IdentityOf(fd);
    const std::optional<FileIdentity> named = NamedFile(folder, name);
    const int looked = named ? 0 : errno;
    if (!locked) {
        if (made && named && named->SameFileAs(*made))
            ::unlinkat(folder, name.c_str(), 0);
        errno = lockError;
        return false;
    }
    if (!made || (named ? named->SameFileAs(*made) : looked != ENOENT))
        return true;
    errno = EEXIST;
    return false;
}

}  // namespace

FileDescriptor CreateNewFile(int folder, std::string& name)
{
    name.clear();
    // Readable too: a join that deletes its sources reads its bytes back.
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC;
    // Naming it later goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        FileDescriptor anonymous(::openat(folder, ".", O_TMPFILE | kFlags, 0666));
        if (anonymous.IsOpen()) {
            // Locked before any name can lead to it, should its commit need
            // a temporary one.
            if (::flock(anonymous.Get(), LOCK_EX | LOCK_NB) != 0 && !MayRunUnlocked(anonymous.Get())) {
                const int error = errno;
                anonymous.Close();
                errno = error;
            }
            return anonymous;
        }
    }
    FileDescriptor named;
    TakeUniqueName(name, kUnfinishedPrefix, kUnfinishedSuffix, [&](const std::string& candidate) {
        named = FileDescriptor(::openat(folder, candidate.c_str(), O_CREAT | O_EXCL | kFlags, 0666));
        if (named.IsOpen() && LockedUnderName(named.Get(), folder, candidate))
            return true;
        const int error = errno;
        named.Close();
        errno = error;
        return false;
    });
    return named;
}

bool LinkNewFile(int fd, int folder, const std::string& name)
{
    return ::linkat(AT_FDCWD, ThroughProc(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool NameNewFile(int fd, int folder, std::string& name)
{
    return TakeUniqueName(name, kUnfinishedPrefix, kUnfinishedSuffix,
                          [&](const std::string& candidate) { return LinkNewFile(fd, folder, candidate); });
}

void SettleNewFile(int fd) { ::flock(fd, LOCK_UN); }

FileDescriptor MakeProbeFile(int folder)
{
    std::string name;
    FileDescriptor probe = CreateNewFile(folder, name);
    if (probe.IsOpen() && !name.empty() && ::unlinkat(folder, name.c_str(), 0) != 0) {
        LogFailure(LogConcern::Output, "removing a file made to ask the output's filesystem", name, errno);
        probe.Close();
    }
    return probe;
}

}  // namespace rennox::platform
