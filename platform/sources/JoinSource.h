#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/process/Failure.h"
#include "platform/sources/WriteWatch.h"

namespace rennox::platform {

// The folders of a join's sources, each held open as long as a source in it
// is: a join of thousands of parts in one folder keeps one open, not
// thousands.
class SourceFolders final {
public:
    SourceFolders() = default;
    SourceFolders(const SourceFolders&) = delete;
    SourceFolders& operator=(const SourceFolders&) = delete;

    // The folder `path` names now; null when it cannot be opened.
    std::shared_ptr<const FileDescriptor> Open(const std::string& path);

private:
    std::string lastPath_;
    std::shared_ptr<const FileDescriptor> last_;
};

// One source file, open for reading while its turn in a join lasts, and
// watched from its opening on for writes by anybody else. Its folder is held
// open as long, so that the file is found, named and deleted where it is
// even if the folder is renamed meanwhile.
class JoinSource final {
public:
    // Opens a regular file (symlinks followed); anything else stays closed.
    JoinSource(std::string path, SourceFolders& folders);
    explicit JoinSource(std::string path);
    JoinSource(const JoinSource&) = delete;
    JoinSource& operator=(const JoinSource&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    // Open, or why not.
    const Expected<>& Opening() const { return opening_; }
    int Descriptor() const { return file_.Get(); }
    // The file as it was when it was opened.
    const FileIdentity& Opened() const { return opened_; }
    // The bytes a join takes: those the file held when it was opened. What
    // is appended later is not part of the join, so a file that grows
    // faster than it is copied cannot hold a join up for ever.
    std::int64_t Length() const { return opened_.size; }
    // The watch takes an inotify instance, of which a user has few.
    bool WatchUsesInotify() const { return watch_ && watch_->UsesInotify(); }

    // Where the file is now: its folder as it is called today, and the name
    // the file has in it; the folder as the list gave it once it is gone.
    std::string Where() const;

    // True while nobody can have written the file since it was opened, the
    // path still names it and the `copied` bytes are all it held: then the
    // output holds all the file holds.
    bool Unchanged(std::int64_t copied);
    // The file's size or times, as its filesystem has them now, are not
    // those it had when it was opened: somebody changed it, whether or not
    // the watch saw them (a store into a shared mapping, on a filesystem that
    // moves the time for it, breaks no lease).
    bool ChangedSinceOpened() const;
    // False where neither a lease nor inotify could watch it: then it is
    // never Unchanged.
    bool Watched() const { return watch_ && !watch_->Blind(); }
    // Stops watching: what the join did to the file itself would otherwise
    // read as another program's doing. The file is never Unchanged after.
    void StopWatching();

    // Makes the next reads of the file come from its filesystem rather than
    // from pages cached here, where those pages can be stale or hide a write
    // the watch cannot see: on a network or FUSE filesystem, which other
    // clients write without a lease, and where no lease could be had, since
    // stores into a shared mapping are seen only once its pages are clean.
    void ForgetCachedUnlessLeased() const;

    // Another row of the list that names this same file by another path
    // (a hard link, a symlink); that name goes with the file.
    void AlsoNamed(std::string path) { otherNames_.push_back(std::move(path)); }
    // Those other names that still name a file after the removal: it could
    // not be unlinked, or another file took the name meanwhile.
    const std::vector<std::string>& OtherNamesKept() const { return otherNamesKept_; }

    // Changed: kept, since it is not Unchanged although Watched (or another
    // program renamed a file over it meanwhile).
    enum class Removal { Removed, Changed };
    // Deletes the file, but only while it is Unchanged. It is first renamed
    // aside within its folder, where no program opening it by name finds it,
    // then checked once more and only then unlinked: a new version renamed
    // over its name, or a writer that came in between, stays. Fails where
    // the rename or the unlink was refused, or nothing could watch the file.
    Expected<Removal> RemoveIfUnchanged(std::int64_t copied);

private:
    JoinSource(std::string path, SourceFolders&& folders);
    bool SameAsOpened(std::int64_t copied) const;
    // The file's name in its folder is still this very file.
    bool Names(int folder, const std::string& name) const;
    // A name of the file in the list, and the name it has been renamed
    // aside to, if any.
    struct ListedName {
        std::shared_ptr<const FileDescriptor> folder;
        std::string folderPath;
        std::string name;
        std::string aside;
        bool renamed = false;
        bool link = false;
        ino_t linkInode = 0;
    };
    // The name leads to this file; remembers whether it is a symlink.
    bool Identify(ListedName& listed) const;
    bool StillAside(const ListedName& listed) const;
    bool MoveAside(ListedName& listed) const;
    // Where the name's file is once put back.
    static std::string PutBack(ListedName& listed);
    // The other names that lead to this file; those that do not are kept.
    std::vector<ListedName> OtherNames();
    Expected<Removal> RemoveEveryName(std::int64_t copied);

    std::string path_;
    std::shared_ptr<const FileDescriptor> folder_;
    dev_t folderDevice_ = 0;  // folder_ itself, whatever path names it
    ino_t folderInode_ = 0;
    std::string folderPath_;  // as the list gave it
    std::string name_;  // the file's name in folder_ now
    FileDescriptor file_;
    FileIdentity opened_;
    std::unique_ptr<WriteWatch> watch_;
    std::vector<std::string> otherNames_;
    std::vector<std::string> otherNamesKept_;
    bool leaseSeesAll_ = false;  // every writer breaks the lease first
    Expected<> opening_ = Failure{"a source's path names no file", 0};
};

}  // namespace rennox::platform
