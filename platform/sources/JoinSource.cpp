#include "platform/sources/JoinSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/files/FileIdentity.h"
#include "platform/files/GuardedRename.h"
#include "platform/files/LocalFilesystem.h"
#include "platform/files/PathParts.h"
#include "platform/files/UniqueName.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

// A name beside `name` that nobody uses; empty when the source cannot be
// renamed in its folder.
std::string RenameAside(int folder, const std::string& name)
{
    std::string aside;
    // Not hidden: should it have to stay, the user is told where it is.
    TakeUniqueName(aside, PrefixBeside(name, "rennox"), "",
                   [&](const std::string& candidate) { return RenameNoReplace(folder, name, folder, candidate); });
    return aside;
}

// The holder is made before the folder is opened: a descriptor opened for a
// holder that could not be had would stay open, and keep a stick busy.
std::shared_ptr<const FileDescriptor> OpenShared(const std::string& folderPath)
{
    auto folder = std::make_shared<FileDescriptor>();
    *folder = FileDescriptor(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder;
}

}  // namespace

std::shared_ptr<const FileDescriptor> SourceFolders::Open(const std::string& path)
{
    if (last_ && path == lastPath_) {
        const auto now = IdentityOf(path);
        const auto held = IdentityOf(last_->Get());
        if (now && held && now->SameFileAs(*held))
            return last_;
    }
    std::shared_ptr<const FileDescriptor> folder = OpenShared(path);
    if (!folder->IsOpen())
        return nullptr;
    lastPath_ = path;
    last_ = folder;
    return folder;
}

JoinSource::JoinSource(std::string path) : JoinSource(std::move(path), SourceFolders()) {}

JoinSource::JoinSource(std::string path, SourceFolders&& folders) : JoinSource(std::move(path), folders) {}

JoinSource::JoinSource(std::string path, SourceFolders& folders) : path_(std::move(path))
{
    auto [folderPath, name] = SplitPath(path_);
    if (path_.empty() || name.empty())
        return;
    auto folder = folders.Open(folderPath);
    struct stat folderStatus {};
    if (!folder || ::fstat(folder->Get(), &folderStatus) != 0) {
        opening_ = Failure{"opening a source's folder", errno};
        LogFailure(LogConcern::Sources, opening_.failure().step, path_, opening_.failure().error);
        return;
    }
    // Non-blocking, since a FIFO put in the file's place would stall the open.
    FileDescriptor file(::openat(folder->Get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0) {
        opening_ = Failure{"opening a source", errno};
        LogFailure(LogConcern::Sources, opening_.failure().step, path_, opening_.failure().error);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        opening_ = Failure{"a source is not a regular file", 0};
        LogFailure(LogConcern::Sources, opening_.failure().step, path_);
        return;
    }
    // The watch starts before the file is looked at: whatever is written
    // after the look, it sees.
    auto watch = std::make_unique<WriteWatch>(file.Get());
    const auto identity = FreshIdentityOf(file.Get());
    if (!identity) {
        opening_ = Failure{"looking at a source just opened", 0};
        return;
    }
    opened_ = *identity;
    leaseSeesAll_ = watch->Leased() && WrittenOnlyHere(file.Get());
    folder_ = std::move(folder);
    folderDevice_ = folderStatus.st_dev;
    folderInode_ = folderStatus.st_ino;
    folderPath_ = std::move(folderPath);
    name_ = std::move(name);
    file_ = std::move(file);
    watch_ = std::move(watch);
    opening_ = {};
}

std::string JoinSource::Where() const
{
    if (!folder_)
        return path_;
    // Where no path leads to the folder any more, as when it is gone, the
    // file is named where it was joined from.
    std::optional<std::string> folder = CurrentPath(folder_->Get());
    if (!folder)
        return folderPath_ + name_;
    if (folder->back() != '/')
        *folder += '/';
    return *folder + name_;
}

bool JoinSource::Names(int folder, const std::string& name) const
{
    // Asked of the filesystem itself: a share's cached lookup would still
    // give this file for a name another client has since given another.
    struct statx named {};
    return ::statx(folder, name.c_str(), AT_STATX_FORCE_SYNC, STATX_INO, &named) == 0
           && std::uint64_t(makedev(named.stx_dev_major, named.stx_dev_minor)) == opened_.device
           && std::uint64_t(named.stx_ino) == opened_.inode;
}

bool JoinSource::SameAsOpened(std::int64_t copied) const
{
    const auto now = FreshIdentityOf(file_.Get());
    return now && *now == opened_ && opened_.size == copied && Names(folder_->Get(), name_);
}

bool JoinSource::ChangedSinceOpened() const
{
    const auto now = FreshIdentityOf(file_.Get());
    return now && *now != opened_;
}

bool JoinSource::Unchanged(std::int64_t copied) { return watch_ && watch_->Quiet() && SameAsOpened(copied); }

void JoinSource::StopWatching()
{
    if (watch_)
        watch_->End();
}

void JoinSource::ForgetCachedUnlessLeased() const
{
    if (leaseSeesAll_ || !file_.IsOpen())
        return;
    // Only clean pages can be dropped; and a page made clean is written
    // protected again, so the next store into a mapping of it moves the
    // file's modification time.
    ::fdatasync(file_.Get());
    ::posix_fadvise(file_.Get(), 0, 0, POSIX_FADV_DONTNEED);
}

Expected<JoinSource::Removal> JoinSource::RemoveIfUnchanged(std::int64_t copied)
{
    if (!Watched())
        return Failure{"nothing watches a source, which therefore stays", 0};
    const Expected<Removal> removal = Unchanged(copied) ? RemoveEveryName(copied) : Removal::Changed;
    watch_->End();
    return removal;
}

bool JoinSource::Identify(ListedName& listed) const
{
    struct stat status {};
    if (!listed.folder || ::fstatat(listed.folder->Get(), listed.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    listed.link = S_ISLNK(status.st_mode);
    listed.linkInode = status.st_ino;
    return Names(listed.folder->Get(), listed.name);
}

bool JoinSource::StillAside(const ListedName& listed) const
{
    // A symlink is known by itself: the file it leads to may be aside too.
    if (!listed.link)
        return Names(listed.folder->Get(), listed.aside);
    struct stat status {};
    return ::fstatat(listed.folder->Get(), listed.aside.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISLNK(status.st_mode) && status.st_ino == listed.linkInode;
}

bool JoinSource::MoveAside(ListedName& listed) const
{
    listed.aside = RenameAside(listed.folder->Get(), listed.name);
    listed.renamed = !listed.aside.empty();
    if (!listed.renamed)
        return false;
    if (StillAside(listed))
        return true;
    PutBack(listed);
    return false;
}

std::string JoinSource::PutBack(ListedName& listed)
{
    // Back under its own name, unless another file took that meanwhile:
    // then it stays where it is, and the user is told where.
    if (!listed.aside.empty() && RenameNoReplace(listed.folder->Get(), listed.aside, listed.folder->Get(), listed.name))
        listed.aside.clear();
    return listed.folderPath + (listed.aside.empty() ? listed.name : listed.aside);
}

std::vector<JoinSource::ListedName> JoinSource::OtherNames()
{
    std::vector<ListedName> others;
    for (const std::string& path : otherNames_) {
        auto [folderPath, name] = SplitPath(path);
        ListedName other{OpenShared(folderPath), folderPath, name, {}};
        struct stat folder {};
        // The same name spelt another way ("a/./b") goes as this one.
        if (other.folder->IsOpen() && ::fstat(other.folder->Get(), &folder) == 0 && folder.st_dev == folderDevice_
            && folder.st_ino == folderInode_ && name == name_)
            continue;
        if (Identify(other))
            others.push_back(std::move(other));
        else
            otherNamesKept_.push_back(path);
    }
    return others;
}

Expected<JoinSource::Removal> JoinSource::RemoveEveryName(std::int64_t copied)
{
    ListedName own{folder_, folderPath_, name_, {}};
    if (!Identify(own))
        return Removal::Changed;
    std::vector<ListedName> others = OtherNames();
    // Every name of the file is renamed aside before the last checks, and
    // nothing is unlinked before them: whatever opens the file by a name
    // now finds none, so no writer can come in between the checks and the
    // unlinks, however long they take.
    if (!MoveAside(own)) {
        // Not renamed at all: a folder the user may not write, a read-only
        // filesystem. Otherwise another file had taken its name.
        const Expected<Removal> kept =
            own.renamed ? Expected<Removal>(Removal::Changed) : Failure{"renaming a source aside to delete it", errno};
        if (!kept)
            LogFailure(LogConcern::Sources, kept.failure().step, Where(), kept.failure().error);
        for (ListedName& other : others)
            otherNamesKept_.push_back(PutBack(other));
        return kept;
    }
    name_ = own.aside;
    std::vector<ListedName> moved;
    for (ListedName& other : others) {
        if (MoveAside(other))
            moved.push_back(std::move(other));
        else
            otherNamesKept_.push_back(PutBack(other));
    }
    // Renaming moved the change time, and told inotify so.
    const auto now = FreshIdentityOf(file_.Get());
    const bool unchanged = watch_->QuietButRenamed() && now && now->device == opened_.device
                           && now->inode == opened_.inode && now->size == copied
                           && now->modifiedSeconds == opened_.modifiedSeconds
                           && now->modifiedNanoseconds == opened_.modifiedNanoseconds;
    const bool unlinked = unchanged && ::unlinkat(own.folder->Get(), own.aside.c_str(), 0) == 0;
    const Failure unlinkRefused{"deleting a source", unchanged && !unlinked ? errno : 0};
    if (unchanged && !unlinked)
        LogFailure(LogConcern::Sources, unlinkRefused.step, Where(), unlinkRefused.error);
    if (unlinked) {
        for (ListedName& other : moved)
            if (::unlinkat(other.folder->Get(), other.aside.c_str(), 0) != 0)
                otherNamesKept_.push_back(PutBack(other));
        return Removal::Removed;
    }
    for (ListedName& other : moved)
        otherNamesKept_.push_back(PutBack(other));
    PutBack(own);
    name_ = own.aside.empty() ? own.name : own.aside;
    if (unchanged)
        return unlinkRefused;
    return Removal::Changed;
}

}  // namespace rennox::platform
