#include "platform/files/PathLookup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace rennox::platform {
namespace {

// Asked this often about names in one folder, it is listed: a few paths
// through a folder cost no more than a stat() each.
constexpr std::size_t kAskedBeforeListing = 16;
// Folders, steps and listed names held in all: some megabytes.
constexpr std::size_t kRememberedAtMost = std::size_t(1) << 17;

// Filesystems that look names up byte for byte, unless the folder is
// marked to fold case.
bool LooksUpByteForByte(int folder)
{
    struct statfs filesystem {};
    if (::fstatfs(folder, &filesystem) != 0)
        return false;
    switch (filesystem.f_type) {
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        break;
    default:
        return false;
    }
    // The kernel writes an int, whatever the request's declared size.
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
}

// `path` from `base`, as Walk takes them, for the kernel.
std::string Joined(std::string_view base, std::string_view path)
{
    if (base.empty())
        return path.empty() ? "." : std::string(path);
    if (path.empty())
        return std::string(base);
    return std::string(base) + (base.ends_with('/') ? "" : "/") + std::string(path);
}

}  // namespace

std::optional<FileKey> PathLookup::FileAt(std::string_view path) { return FileOf(Find(path)); }

std::optional<FileKey> PathLookup::FileAt(const std::string& folder, std::string_view name)
{
    if (name.starts_with('/'))
        return FileAt(name);
    if (folder.empty())
        return FileAt("/" + std::string(name));
    if (folder.size() + (folder.ends_with('/') ? 0 : 1) + name.size() >= PATH_MAX)
        return std::nullopt;
    std::optional<Reached> start;
    if (const auto given = givenFolders_.find(folder); given != givenFolders_.end()) {
        start = given->second;
    } else {
        start = Find(folder);
        if (remembered_ < kRememberedAtMost) {
            givenFolders_.try_emplace(folder, start);
            ++remembered_;
        }
    }
    return start ? FileOf(Walk(*start, folder, name)) : std::nullopt;
}

std::optional<FileKey> PathLookup::FileOf(const std::optional<Reached>& reached)
{
    if (!reached)
        return std::nullopt;
    return reached->file;
}

std::optional<PathLookup::Reached> PathLookup::Find(std::string_view path)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return std::nullopt;
    const bool absolute = path.starts_with('/');
    const std::optional<Reached>& start = Start(absolute);
    if (!start)
        return std::nullopt;
    return absolute ? Walk(*start, "/", path.substr(1)) : Walk(*start, "", path);
}

std::optional<PathLookup::Reached> PathLookup::Walk(Reached start, std::string_view base, std::string_view path)
{
    Reached at = start;
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view name = path.substr(begin, end - begin);
        // A name after a file, or a "/" or "." after one, is no path.
        if (!at.folder)
            return std::nullopt;
        if (!name.empty() && name != ".") {
            const std::optional<Reached> next = Step(at, base, path, begin, end);
            if (!next)
                return std::nullopt;
            at = *next;
        }
        if (end == path.size())
            return at;
        begin = end + 1;
    }
}

std::optional<PathLookup::Reached> PathLookup::Step(const Reached& from, std::string_view base, std::string_view path,
                                                    std::size_t begin, std::size_t end)
{
    const std::string_view name = path.substr(begin, end - begin);
    Folder* folder = nullptr;
    if (const auto known = folders_.find(from.file); known != folders_.end()) {
        folder = &known->second;
    } else if (remembered_ < kRememberedAtMost) {
        folder = &folders_.try_emplace(from.file).first->second;
        ++remembered_;
    }
    // ".." is no name a folder lists.
    const bool up = name == "..";
    if (folder) {
        if (const auto step = folder->steps.find(name); step != folder->steps.end())
            return step->second;
        if (!up && folder->listing == Listing::NotYet && ++folder->asked > kAskedBeforeListing)
            List(*folder, from.file, Joined(base, path.substr(0, begin)));
        if (!up && folder->listing == Listing::Listed && !folder->names.contains(name))
            return std::nullopt;
    }
    // The path up to the name, as the kernel would walk it within the
    // whole path.
    struct stat status {};
    std::optional<Reached> reached;
    if (::stat(Joined(base, path.substr(0, end)).c_str(), &status) == 0)
        reached = Reached{{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)}, S_ISDIR(status.st_mode)};
    // A name that leads nowhere is remembered only where the folder lists
    // it: there are no more of those than the listing holds.
    if (folder && remembered_ < kRememberedAtMost && (reached || folder->listing == Listing::Listed)) {
        folder->steps.try_emplace(std::string(name), reached);
        ++remembered_;
    }
    return reached;
}

void PathLookup::List(Folder& folder, const FileKey& file, const std::string& folderPath)
{
    folder.listing = Listing::Unlisted;
    const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        ::close(fd);
        return;
    }
    // The folder listed must be the one the path led to, and its names
    // must be all the kernel would find.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || FileKey{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)} != file
        || !LooksUpByteForByte(fd))
        return;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names;
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(dir.get());
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (remembered_ + names.size() >= kRememberedAtMost)
            return;
        names.emplace(name);
    }
    if (errno != 0)
        return;
    remembered_ += names.size();
    folder.names = std::move(names);
    folder.listing = Listing::Listed;
}

const std::optional<PathLookup::Reached>& PathLookup::Start(bool absolute)
{
    std::optional<std::optional<Reached>>& start = absolute ? root_ : current_;
    if (!start) {
        struct stat status {};
        start.emplace();
        if (::stat(absolute ? "/" : ".", &status) == 0)
            *start = Reached{{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)}, S_ISDIR(status.st_mode)};
    }
    return *start;
}

}  // namespace rennox::platform
