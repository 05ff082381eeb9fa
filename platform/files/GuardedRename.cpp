#include "platform/files/GuardedRename.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

bool Names(int folder, const std::string& name, const FileIdentity& file)
{
    const auto named = NamedFile(folder, name);
    return named && named->SameFileAs(file);
}

// The last resort of a filesystem that renames no other way, once the name
// was found free or holding the file to replace.
RenameOutcome PlainRename(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? RenameOutcome::Renamed
                                                                           : RenameOutcome::Failed;
}

RenameOutcome RenameOnlyIfFree(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (RenameNoReplace(fromFolder, from, toFolder, to))
        return RenameOutcome::Renamed;
    if (errno == EEXIST)
        return RenameOutcome::NameTaken;
    // A filesystem without links (FAT) is looked at just before the rename.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return RenameOutcome::Failed;
    if (NamedFile(toFolder, to))
        return RenameOutcome::NameTaken;
    if (errno != ENOENT)
        return RenameOutcome::Failed;
    return PlainRename(fromFolder, from, toFolder, to);
}

}  // namespace

bool RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A link refuses a name in use as well.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return false;
    if (::unlinkat(fromFolder, from.c_str(), 0) == 0)
        return true;
    const int error = errno;
    ::unlinkat(toFolder, to.c_str(), 0);
    errno = error;
    return false;
}

RenameOutcome RenameReplacingOnly(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                                  const std::optional<FileIdentity>& replaceable)
{
    if (!replaceable)
        return RenameOnlyIfFree(fromFolder, from, toFolder, to);
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (Names(fromFolder, from, *replaceable)) {
            if (::unlinkat(fromFolder, from.c_str(), 0) != 0)
                LogFailure(LogConcern::Output, "removing the file the output replaced", from, errno);
            return RenameOutcome::Renamed;
        }
        // Another program's file: back under its own name.
        if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) != 0)
            LogFailure(LogConcern::Output, "giving another program's file its name back", to, errno);
        return RenameOutcome::NameTaken;
    }
    // Gone since, there is nothing left to replace; should something take
    // the name meanwhile, this rename refuses it.
    if (errno == ENOENT)
        return RenameOnlyIfFree(fromFolder, from, toFolder, to);
    if (errno != EINVAL && errno != ENOSYS)
        return RenameOutcome::Failed;
    const auto named = NamedFile(toFolder, to);
    if (!named)
        return errno == ENOENT ? RenameOnlyIfFree(fromFolder, from, toFolder, to) : RenameOutcome::Failed;
    if (!named->SameFileAs(*replaceable))
        return RenameOutcome::NameTaken;
    return PlainRename(fromFolder, from, toFolder, to);
}

}  // namespace rennox::platform
