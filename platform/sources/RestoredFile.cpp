/*
 * Copies a byte range of an open descriptor into a new file at the given path, or beside it if
 * that name is taken, and returns the path used once file and folder are synced.
 */
#include "platform/sources/RestoredFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/copy/FileCopy.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/PathParts.h"
#include "platform/files/UniqueName.h"

namespace rennox::platform {
namespace {

// O_EXCL fails with EEXIST on a taken name, even a dangling symlink, so no existing file is
// written over.
constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::optional<std::string> RestoreFile(int from, std::int64_t at, std::int64_t length, const std::string& path)
{
    const auto [where, name] = SplitPath(path);
    const FileDescriptor folder(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen() || name.empty())
        return std::nullopt;
    std::string made = name;
    FileDescriptor file(::openat(folder.Get(), made.c_str(), kNewFile, 0666));
    if (!file.IsOpen() && errno == EEXIST) {
        // Each candidate is tried by creating it, which leaves no gap between finding a name free
        // and taking it.
        TakeUniqueName(made, PrefixBeside(name, "restored"), "", [&](const std::string& candidate) {
            file = FileDescriptor(::openat(folder.Get(), candidate.c_str(), kNewFile, 0666));
            return file.IsOpen();
        });
    }
    if (!file.IsOpen())
        return std::nullopt;
    const CopyResult copy = CopyRange(from, at, file.Get(), length);
    // Filesystems that cannot sync a folder say EINVAL; their names are as
    // safe as they will ever be.
    if (copy.bytes == length && ::fsync(file.Get()) == 0 && (::fsync(folder.Get()) == 0 || errno == EINVAL))
        return where == "." ? made : where + made;
    // Saved before the unlink, which may change errno. A copy ending short without an error, say
    // 60 of 100 bytes, becomes EIO.
    const int error = copy.error != 0 ? copy.error : (copy.bytes != length ? EIO : errno);
    ::unlinkat(folder.Get(), made.c_str(), 0);
    errno = error;
    return std::nullopt;
}

}  // namespace rennox::platform
