/*
 * Collects the packets of a folder's PAR 2.0 files into one result, within a bound on files and
 * one on bytes. Names are filtered and sorted first, then each file is opened through OpenRegular
 * and scanned into the same Par2Packets. A file that cannot be used is logged and marks the result
 * incomplete, but does not end the reading.
 */
#include "platform/par2/Par2Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/files/RegularFiles.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

bool IsPar2Name(std::string_view name)
{
    constexpr std::string_view kSuffix = ".par2";
    // A name that is nothing but the suffix is refused too.
    if (name.size() <= kSuffix.size())
        return false;
    return std::equal(kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
                      [](char wanted, char c) { return wanted == (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c); });
}

// Only a regular file is opened, as a checksum file is: a device may act on
// being opened, and a FIFO put in its place meanwhile must not wait for a
// writer, nor a terminal become the controlling one.
FileDescriptor OpenRegular(const std::string& path)
{
    struct stat named {};
    // A failing stat is not reported here: the open below then most likely fails as well, and its
    // errno is logged.
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        LogFailure(LogConcern::Checksums, "a PAR 2.0 file is not a regular file", path);
        return {};
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
        LogFailure(LogConcern::Checksums, "opening a PAR 2.0 file", path, errno);
        return {};
    }
    // Asked again of the descriptor, since the path may lead to another file than the one stat
    // saw.
    if (!S_ISREG(status.st_mode)) {
        LogFailure(LogConcern::Checksums, "a PAR 2.0 file is not a regular file", path);
        return {};
    }
    return fd;
}

}  // namespace

Par2Packets ReadPar2FilesIn(const std::string& folder, std::size_t mostFiles, std::uint64_t mostBytes)
{
    Par2Packets packets;
    // Only directories are left out here, so that a FIFO or device so named reaches OpenRegular
    // and counts as incomplete.
    std::vector<std::string> names = NamesIn(folder, IsPar2Name, [](mode_t type) { return !S_ISDIR(type); });
    // Sorted before the cut below, so that which files are kept does not depend on the folder's
    // own order.
    std::sort(names.begin(), names.end());
    if (names.size() > mostFiles) {
        LogFailure(LogConcern::Checksums, "a folder holds too many PAR 2.0 files to read them all", folder);
        names.resize(mostFiles);
        packets.incomplete = true;
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::uint64_t budget = mostBytes;
    for (const std::string& name : names) {
        const FileDescriptor fd = OpenRegular(prefix + name);
        if (!fd.IsOpen()) {
            packets.incomplete = true;
            continue;
        }
        ScanPar2Packets(fd.Get(), name, budget, packets);
    }
    return packets;
}

}  // namespace rennox::platform
