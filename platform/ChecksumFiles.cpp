#include "platform/ChecksumFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Log.h"

namespace rennox::platform {
namespace {

bool IsFolder(DIR* dir, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat target {};
    return ::fstatat(::dirfd(dir), entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

// Nothing but a regular file is even opened: opening some devices acts on
// them (a tape rewinds). Should another take its place in between, the
// open is non-blocking, so that a FIFO returns at once instead of waiting
// for a writer, and without a controlling terminal, so that a terminal's
// device does not become one.
std::optional<std::string> ReadWhole(int dirFd, const std::string& name, const std::string& path, std::size_t largest)
{
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, 0) == 0 && !S_ISREG(named.st_mode)) {
        LogFailure("a checksum file is not a regular file", path);
        return std::nullopt;
    }
    const FileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
        LogFailure("opening a checksum file", path, errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        LogFailure("a checksum file is not a regular file", path);
        return std::nullopt;
    }
    if (status.st_size < 0 || std::uint64_t(status.st_size) > largest) {
        LogFailure("a checksum file is too large to read", path);
        return std::nullopt;
    }
    // One byte more than the size, so that a file grown since is seen
    // without a second allocation.
    std::string bytes(std::size_t(status.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > largest)
                break;
            bytes.resize(std::min(std::max(2 * bytes.size(), std::size_t(4096)), largest + 1));
        }
        const ssize_t got = ::read(fd.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            LogFailure("reading a checksum file", path, errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += std::size_t(got);
    }
    if (used > largest) {
        LogFailure("a checksum file is too large to read", path);
        return std::nullopt;
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

void ReadChecksumFilesIn(
    const std::string& folder, const std::function<bool(std::string_view name)>& wanted, std::size_t largest,
    const std::function<void(const std::string& name, const std::optional<std::string>& bytes)>& take)
{
    DIR* const dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (wanted(entry->d_name) && !IsFolder(dir, *entry))
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : names)
        take(name, ReadWhole(::dirfd(dir), name, prefix + name, largest));
    ::closedir(dir);
}

}  // namespace rennox::platform
