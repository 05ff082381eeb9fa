#include "platform/JoinOutput.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileCopy.h"
#include "platform/JoinSource.h"

namespace rennox::platform {
namespace {

// Everything up to and including the last "/", or "" for a bare name.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path with the symlinks of its last component followed, as far as they
// lead (a dangling link gives the missing file it names).
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || std::size_t(length) >= link.size())
            return path;
        link.resize(std::size_t(length));
        path = link.front() == '/' ? link : FolderPart(path) + link;
    }
    return path;  // a loop: opening it will fail with ELOOP
}

// Tries names beside the output until `make` takes one; `make` fails with
// EEXIST for a name in use.
template <typename Make>
bool TakeUniqueName(const std::string& folder, std::string& name, Make make)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
        name = folder + ".rennox-" + tag + ".tmp";
        if (make(name))
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// A new file in the folder, made as any new file of the user's is (0666 less
// the umask, the folder's default ACL). Where the filesystem allows it, the
// file has no name until it is committed, so that a crash during a long copy
// leaves nothing behind; `name` then stays empty.
FileDescriptor CreateNewFile(const std::string& folder, std::string& name)
{
    name.clear();
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    // Naming it later goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        FileDescriptor anonymous(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | kFlags, 0666));
        if (anonymous.IsOpen())
            return anonymous;
    }
    FileDescriptor named;
    TakeUniqueName(folder, name, [&](const std::string& candidate) {
        named = FileDescriptor(::open(candidate.c_str(), O_CREAT | O_EXCL | kFlags, 0666));
        return named.IsOpen();
    });
    return named;
}

// Gives a file made without a name one beside the output.
bool NameNewFile(int fd, const std::string& folder, std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return TakeUniqueName(folder, name, [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

bool MayBeSameFile(const JoinSource& source, int fd)
{
    const auto output = IdentityOf(fd);
    return !output || output->SameFileAs(source.Opened());
}

}  // namespace

JoinOutput::JoinOutput(std::string path) : path_(std::move(path)) {}

JoinOutput::~JoinOutput()
{
    if (stage_ != Stage::Idle)
        Abandon();
}

bool JoinOutput::Replace(const JoinSource& source)
{
    if (path_.empty() || stage_ != Stage::Idle)
        return false;
    target_ = FollowLinks(path_);
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if ((!exists && errno != ENOENT) || (exists && !S_ISREG(existing.st_mode)))
        return false;

    file_ = CreateNewFile(FolderPart(target_), temporary_);
    if (!file_.IsOpen())
        return false;
    stage_ = Stage::Replacing;
    nameOnDisk_ = false;
    // The replaced file keeps its permissions, as it would had it been
    // overwritten in place.
    if (exists && ::fchmod(file_.Get(), existing.st_mode & 07777) != 0) {
        Abandon();
        return false;
    }
    const CopyResult copy = CopyWhole(source.Descriptor(), file_.Get(), 0);
    if (copy.error != 0) {
        Abandon();
        return false;
    }
    copied_ = copy.bytes;
    length_ = 0;
    return true;
}

bool JoinOutput::Open()
{
    if (stage_ != Stage::Idle || target_.empty())
        return false;
    FileDescriptor file(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    const auto now = file.IsOpen() ? IdentityOf(file.Get()) : std::nullopt;
    if (!now || *now != written_)
        return false;
    file_ = std::move(file);
    stage_ = Stage::Appending;
    copied_ = 0;
    return true;
}

bool JoinOutput::Append(const JoinSource& source)
{
    if (stage_ != Stage::Appending)
        return false;
    // Reading a file while appending it to itself would never end.
    if (MayBeSameFile(source, file_.Get())) {
        Abandon();
        return false;
    }
    const CopyResult copy = CopyWhole(source.Descriptor(), file_.Get(), length_);
    copied_ = copy.bytes;
    if (copy.error != 0) {
        Abandon();
        return false;
    }
    return true;
}

bool JoinOutput::Commit(bool durable)
{
    switch (stage_) {
    case Stage::Replacing:
        return CommitReplacement(durable);
    case Stage::Appending:
        return CommitAppend(durable);
    case Stage::Idle:
        break;
    }
    return false;
}

bool JoinOutput::CommitReplacement(bool durable)
{
    // Only rename replaces an older output in one step, and it needs a name.
    const auto made = IdentityOf(file_.Get());
    if (!made || (durable && ::fsync(file_.Get()) != 0)
        || (temporary_.empty() && !NameNewFile(file_.Get(), FolderPart(target_), temporary_))
        || !file_.Close() || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Abandon();
        return false;
    }
    stage_ = Stage::Idle;
    written_ = *made;
    length_ = copied_;
    return !durable || SyncFolder();
}

bool JoinOutput::CommitAppend(bool durable)
{
    const auto grown = IdentityOf(file_.Get());
    if (!grown || (durable && (::fsync(file_.Get()) != 0 || !SyncFolder())) || !file_.Close()) {
        Abandon();
        return false;
    }
    stage_ = Stage::Idle;
    written_ = *grown;
    length_ += copied_;
    return true;
}

bool JoinOutput::SyncFolder()
{
    if (nameOnDisk_)
        return true;
    const std::string folder = FolderPart(target_);
    FileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Filesystems that cannot sync a folder say EINVAL; their names are as
    // safe as they will ever be.
    nameOnDisk_ = directory.IsOpen() && (::fsync(directory.Get()) == 0 || errno == EINVAL);
    return nameOnDisk_;
}

bool JoinOutput::Abandon()
{
    bool restored = true;
    switch (stage_) {
    case Stage::Replacing:
        file_.Close();
        restored = temporary_.empty() || ::unlink(temporary_.c_str()) == 0;
        break;
    case Stage::Appending:
        restored = file_.IsOpen() ? ::ftruncate(file_.Get(), length_) == 0
                                  : ::truncate(target_.c_str(), length_) == 0;
        file_.Close();
        break;
    case Stage::Idle:
        break;
    }
    stage_ = Stage::Idle;
    return restored;
}

}  // namespace rennox::platform
