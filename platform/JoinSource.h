#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"
#include "platform/WriteWatch.h"

namespace rennox::platform {

// One source file, open for reading while its turn in a join lasts, and
// watched from its opening on for writes by anybody else.
class JoinSource final {
public:
    // Opens a regular file (symlinks followed); anything else stays closed.
    explicit JoinSource(std::string path);
    JoinSource(const JoinSource&) = delete;
    JoinSource& operator=(const JoinSource&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    int Descriptor() const { return file_.Get(); }
    // The file as it was when it was opened.
    const FileIdentity& Opened() const { return opened_; }
    // The bytes a join takes: those the file held when it was opened. What
    // is appended later is not part of the join, so a file that grows
    // faster than it is copied cannot hold a join up for ever.
    std::int64_t Length() const { return opened_.size; }
    // The watch takes an inotify instance, of which a user has few.
    bool WatchUsesInotify() const { return watch_ && watch_->UsesInotify(); }

    const std::string& Path() const { return path_; }

    // True while nobody can have written the file since it was opened, the
    // path still names it and the `copied` bytes are all it held: then the
    // output holds all the file holds.
    bool Unchanged(std::int64_t copied);
    // False where neither a lease nor inotify could watch it: then it is
    // never Unchanged.
    bool Watched() const { return watch_ && !watch_->Blind(); }

    // Changed: kept, since it is not Unchanged although Watched. Failed: the
    // unlink failed, or nothing could watch the file.
    enum class Removal { Removed, Changed, Failed };
    // Unlinks the path, but only while it is Unchanged; no writer gets in
    // between the last check and the unlink.
    Removal RemoveIfUnchanged(std::int64_t copied);

private:
    bool SameAsOpened(std::int64_t copied) const;

    std::string path_;
    FileDescriptor file_;
    FileIdentity opened_;
    std::unique_ptr<WriteWatch> watch_;
};

}  // namespace rennox::platform
