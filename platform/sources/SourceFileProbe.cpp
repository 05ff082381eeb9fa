#include "platform/sources/SourceFileProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/FileDescriptor.h"
#include "platform/sources/WriteLease.h"

namespace rennox::platform {
namespace {

// Linux has no share modes, but the kernel refuses a write lease while any
// other descriptor of the file is open (or it is mapped), which is exactly
// "another program holds the file". Where no lease can be asked for at all
// (a filesystem without leases such as NFS, or a file owned by somebody else
// without CAP_LEASE) the question cannot be answered and the file is taken.
bool HeldByAnotherProgram(int fd)
{
    switch (AskWriteLease(fd)) {
    case WriteLease::Granted:
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    case WriteLease::OthersHaveItOpen:
        return true;
    case WriteLease::CannotTell:
        break;
    }
    return false;
}

}  // namespace

std::optional<SourceFileFacts> ProbeSourceFile(const std::string& path)
{
    if (path.empty())
        return std::nullopt;

    // stat first: opening a FIFO or a device can block or have side effects.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;

    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        return std::nullopt;

    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return std::nullopt;
    if (HeldByAnotherProgram(file.Get()))
        return std::nullopt;

    return SourceFileFacts{static_cast<std::int64_t>(opened.st_size), static_cast<std::int64_t>(opened.st_mtim.tv_sec)};
}

}  // namespace rennox::platform
