#include "platform/output/LeftOverOutputs.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/LocalFilesystem.h"
#include "platform/files/RegularFiles.h"
#include "platform/files/UniqueName.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

bool IsUnfinishedOutputName(std::string_view name) { return IsUniqueName(name, kUnfinishedPrefix, kUnfinishedSuffix); }

// A running join writes its output far more often than this.
constexpr std::time_t kDay = 24 * 60 * 60;

bool UnchangedForADay(const struct stat& file)
{
    const std::time_t dayAgo = std::time(nullptr) - kDay;
    return file.st_mtim.tv_sec < dayAgo && file.st_ctim.tv_sec < dayAgo;
}

// Removes the leftover `name` if it is one and no join holds it; where
// `locksSeenByAll` is false, only one a day old.
void RemoveIfLeftOver(int folder, const std::string& name, bool locksSeenByAll)
{
    struct stat named {};
    // Opening a device or a FIFO could block or set something off.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return;
    if (!locksSeenByAll && !UnchangedForADay(named))
        return;
    // Writable: NFS locks a file exclusively only for a descriptor that may
    // write it. Non-blocking, so that another program's lease refuses at once.
    const FileDescriptor file(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        return;
    // A lock refused is a running join's. Where locks are seen by every
    // join any other failure keeps the file too, since nothing then tells a
    // running join's file from a leftover; elsewhere it is a filesystem
    // without locks, where the day decides.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && (locksSeenByAll || errno == EWOULDBLOCK))
        return;
    struct stat locked {};
    if (::fstat(file.Get(), &locked) != 0 || !S_ISREG(locked.st_mode) || (!locksSeenByAll && !UnchangedForADay(locked)))
        return;
    // The name must still lead to the file locked: another sweep may have
    // removed it before the lock came, and a new join taken the name.
    const auto leadsTo = NamedFile(folder, name);
    const auto held = IdentityOf(file.Get());
    if (!leadsTo || !held || !leadsTo->SameFileAs(*held))
        return;
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        LogFailure(LogConcern::Output, "removing the unfinished output of a join that died", name, errno);
}

}  // namespace

void RemoveLeftOverOutputs(int folder)
{
    // Links are looked at as the files they lead to here; the removal
    // itself takes no link.
    const bool locksSeenByAll = WrittenOnlyHere(folder);
    for (const std::string& name : NamesIn(folder, IsUnfinishedOutputName, [](mode_t type) { return S_ISREG(type); }))
        RemoveIfLeftOver(folder, name, locksSeenByAll);
}

}  // namespace rennox::platform
