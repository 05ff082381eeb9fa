#include "platform/checksums/ChecksumFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/files/RegularFiles.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

// Nothing but a regular file is even opened: opening some devices acts on
// them (a tape rewinds). Should another take its place in between, the
// open is non-blocking, so that a FIFO returns at once instead of waiting
// for a writer, and without a controlling terminal, so that a terminal's
// device does not become one.
// `left` is what remains of the bytes all files of the folder may take;
// `error` is set where a system call failed.
std::optional<std::string> ReadWhole(const std::string& path, std::size_t largest, std::size_t left, int& error)
{
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        LogFailure(LogConcern::Checksums, "a checksum file is not a regular file", path);
        return std::nullopt;
    }
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
        error = errno;
        LogFailure(LogConcern::Checksums, "opening a checksum file", path, error);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        LogFailure(LogConcern::Checksums, "a checksum file is not a regular file", path);
        return std::nullopt;
    }
    if (status.st_size < 0 || std::uint64_t(status.st_size) > largest) {
        LogFailure(LogConcern::Checksums, "a checksum file is too large to read", path);
        return std::nullopt;
    }
    if (std::uint64_t(status.st_size) > left) {
        LogFailure(LogConcern::Checksums, "the checksum files of its folder are too large to read together", path);
        return std::nullopt;
    }
    largest = std::min(largest, left);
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
            error = errno;
            LogFailure(LogConcern::Checksums, "reading a checksum file", path, error);
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += std::size_t(got);
    }
    if (used > largest) {
        LogFailure(LogConcern::Checksums, "a checksum file is too large to read", path);
        return std::nullopt;
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

void ReadChecksumFilesIn(
    const std::string& folder, const std::function<bool(std::string_view name)>& wanted, std::size_t largest,
    std::size_t together,
    const std::function<void(const std::string& name, const std::optional<std::string>& bytes, int error)>& take)
{
    std::vector<std::string> names = NamesIn(folder, wanted, [](mode_t type) { return !S_ISDIR(type); });
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::size_t left = together;
    for (const std::string& name : names) {
        int error = 0;
        const std::optional<std::string> bytes = ReadWhole(prefix + name, largest, left, error);
        if (bytes)
            left -= bytes->size();
        take(name, bytes, error);
    }
}

}  // namespace rennox::platform
