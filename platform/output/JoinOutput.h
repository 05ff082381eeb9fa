#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/copy/FileCopy.h"
#include "platform/copy/ReadBack.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/output/MoveIntoPlace.h"
#include "platform/process/Failure.h"
#include "platform/sources/WriteWatch.h"

namespace rennox::platform {

class JoinSource;

// The file that one join writes: first replaced by a copy of the first
// source, then grown by each further source. Each source goes through
// Replace or BeginAppend+Append, then Commit or Abandon. Whatever fails is
// logged, and the step's outcome carries its cause to the user.
// Only the file that had the output's name when the join began is ever
// replaced: one another program puts there meanwhile stays. Until a source is
// committed nothing of it shows at the output's name (first source) or it
// can be cut off again (later sources), so a failure leaves the output as
// the sources before it made it.
//
// The output's folder is opened once and every step works inside it, and
// the output itself stays open from its making to the end of the join: a
// folder renamed meanwhile takes the output along, and no path longer than
// the one the user gave is ever made up.
class JoinOutput final {
public:
    // What went wrong where no system call failed, for a user to act on.
    enum class Trouble {
        None,
        NameTaken,  // another program made a file at the output's name, which stays
        NameLost,  // the output's name no longer names the file this join wrote
        SourceShrank,  // the source under way held fewer bytes than when its turn came
        SourceChanged,  // its copy does not read back as the source, which changed since its turn came
        NotKept,  // the filesystem did not keep all that was written
    };
    // Why a step failed: the step and its system error (0 where no system
    // call failed: another program changed the output, a read-back
    // differed), the trouble where there is one, and whether the step was a
    // copy, whose system error may be the source's read as well as the
    // output's write.
    struct StepFailure {
        Failure cause;
        Trouble trouble = Trouble::None;
        bool copying = false;
    };
    using StepOutcome = Expected<void, StepFailure>;

    // The path as the user named it; where it is a symlink, the file it
    // points to is the one written. The file it names now is the one the
    // join may replace.
    explicit JoinOutput(std::string path);
    JoinOutput(const JoinOutput&) = delete;
    JoinOutput& operator=(const JoinOutput&) = delete;
    ~JoinOutput();

    // Copies the source (the bytes it had when opened) into a new file
    // beside the output. Refuses an existing output that is not a regular
    // file or that the user may not write, leaving it as it is. On failure
    // nothing is left behind. `progress` hears how far the copy got.
    StepOutcome Replace(const JoinSource& source, CopyProgress* progress = nullptr);
    // As Replace, for a part to be rebuilt at its place: `length` bytes of
    // zeros that take no room until written.
    StepOutcome ReplaceWithHole(std::int64_t length);
    // Before the first source: the output takes its name only through
    // TakeName, once every source is in, so that a join that stops short
    // leaves nothing at the name (an older file there stays as it was), and
    // the unnamed file goes with this object.
    void NameOnceWhole() { nameOnceWhole_ = true; }
    // After NameOnceWhole, every source committed: the output takes its name,
    // replacing only the file the name named when the join began.
    StepOutcome TakeName();
    // Instead of Replace, when the first source is to be deleted: the
    // source, opened from `sourcePath`, becomes the output itself (see
    // MoveIntoPlace), committed at once. Unless Moved, the output is as it
    // was and Replace copies the source.
    MoveOutcome MoveIn(const JoinSource& source, const std::string& sourcePath);
    // Makes ready for the next source; fails unless the output's name still
    // names the very file this join made, as the join last left it.
    StepOutcome BeginAppend();
    // Copies the source (the bytes it had when opened) to the end; on
    // failure cuts the output back. `progress` hears how far the copy got.
    StepOutcome Append(const JoinSource& source, CopyProgress* progress = nullptr);
    // As Append, for a part to be rebuilt at its place.
    StepOutcome AppendHole(std::int64_t length);
    // Between sources, before the output is held still: writes `length`
    // bytes over the committed ones at `at`, which must lie within them. Safe
    // on several threads at once, each writing its own stretch.
    Expected<> WriteAt(std::int64_t at, const unsigned char* bytes, std::size_t length) const;
    // After WriteAt: the bytes written are handed to the filesystem, and the
    // output as it is now is the one the join last left.
    StepOutcome Rewritten();
    // Before a replacement's Commit: flushes the copy and reads it back from
    // the medium, past the page cache; fails when it does not hold the
    // source's bytes (the medium lost them) or could not be read.
    StepOutcome ReadBackReplacement(const JoinSource& source);
    // The same for a source that may have been written since its copy:
    // the copy must hold the bytes `digest` was taken of.
    StepOutcome ReadBackReplacement(const ReadBack::Digest& digest);
    // Makes the source's bytes part of the output. When durable, they and
    // the output's name are on disk before it returns.
    StepOutcome Commit(bool durable);
    // Drops the bytes of the source under way: the new file goes, or the
    // output is cut back to the length before it. The caller has a failure
    // to report either way; should the cut fail too, the log says so, and
    // MayEndWithDroppedBytes.
    void Abandon();

    // Puts the committed sources' bytes and the output's name on disk.
    StepOutcome Sync();
    // Cuts committed sources off again: the output ends at `length` (never
    // more than Length()), and that is on disk.
    StepOutcome CutBack(std::int64_t length);

    // After this join's last write: lets go of the output's writing
    // descriptor and watches the file for any other program's writes, as a
    // source is watched, until the join lets go of it.
    void HoldStill();
    // Once held still: nobody wrote the output since this join last did, as
    // far as the kernel tells (a program that can trace this one and write
    // through its descriptors is beyond any such watch). A verdict on the
    // output's bytes holds only then.
    bool StillAsWritten();

    // An Abandon or CutBack could not cut the output: it may end with bytes
    // that were to be dropped.
    bool MayEndWithDroppedBytes() const { return uncut_; }

    // Whether the output's name still names the file this join made, which
    // lost or renamed would hold the joined sources nowhere the user can
    // find. Safe on any thread once the first source is committed.
    bool StillNamed() const;

    // The output, committed, has lost every name it had: the bytes of
    // sources deleted meanwhile are nowhere else.
    bool Unnamed() const;

    // The path as the user named it.
    const std::string& Path() const { return path_; }
    // The folder the output is (to be) in, symlinks followed, open for path
    // lookups only; -1 when it cannot be opened. Makes and changes nothing.
    int Folder();

    // Hears the output's length, the source under way counted, as each
    // stretch of a copy lands and as a first source moves in: on the
    // copying thread, often.
    void OnGrowing(std::function<void(std::int64_t length)> growing) { growing_ = std::move(growing); }

    // Bytes the source under way or last committed brought.
    std::int64_t LastCopied() const { return copied_; }
    // The output's length with every committed source.
    std::int64_t Length() const { return length_; }
    // The output, open from its making to the end of the join; -1 before.
    // For reading and writing, but for a first source moved in and a held
    // output, open for reading only while nothing is written.
    int Descriptor() const { return file_.Get(); }

private:
    // Both leave errno saying why they failed, 0 where no system call did.
    bool OpenFolder();
    bool MayReplace(bool& exists, struct stat& existing) const;
    // StillNamed; `error` is the lookup's error, 0 where another file has the name.
    bool StillNamed(int& error) const;
    // The start of Replace: a new file beside the output, to copy into.
    StepOutcome BeginReplacing();
    StepOutcome CommitReplacement(bool durable);
    StepOutcome CommitAppend(bool durable);
    bool SyncFolder();
    StepOutcome FlushReplacement();
    StepOutcome ReadBackFound(const Expected<ReadBack::Result>& result);
    StepOutcome PutInPlace();
    // Removes the hidden name of a new file that never took the output's.
    void RemoveTemporary();
    // Opens the output for writing where it is open for reading only, its
    // watch ending.
    bool Writable();
    // Whether the filesystem holds `length` bytes of the output, as written.
    StepOutcome KeptAsWritten(std::int64_t length);
    StepOutcome CopiedWhole(const JoinSource& source, std::int64_t copied);
    // Logs the step with its system error, if any, and gives it back.
    StepFailure Fail(const char* step, int error) const;
    StepFailure FailAbandoning(const char* step, int error);
    StepFailure FailCopying(const char* step, int error);
    StepFailure Refuse(Trouble trouble, const char* step) const;
    void Grew(std::int64_t length) const;

    enum class Stage { Idle, Replacing, Appending };

    std::string path_;
    FileDescriptor folder_;  // where the output is, symlinks followed
    std::string name_;  // the output's name in folder_
    std::optional<FileIdentity> replaceable_;  // what name_ named when the join began
    std::string temporary_;  // the new file's name in folder_ until it is renamed, if it has one yet
    FileDescriptor file_;  // the output, from its making to the end of the join
    // While file_ is open for reading only: whether anybody else wrote it.
    std::unique_ptr<WriteWatch> watch_;
    bool rewritten_ = false;
    // From its making: every writer that has closed it, and how many of
    // those were this join's own descriptors.
    std::unique_ptr<WriterCloses> closes_;
    int ownCloses_ = 0;
    bool writable_ = false;  // file_ may write the output
    Stage stage_ = Stage::Idle;
    FileIdentity written_;  // the output as this join last left it
    std::uint64_t device_ = 0;  // the output, from its making on
    std::uint64_t inode_ = 0;
    std::int64_t length_ = 0;  // its length with every committed source
    std::int64_t copied_ = 0;
    bool nameOnDisk_ = false;
    bool nameOnceWhole_ = false;
    bool named_ = false;  // the output's name has named the file this join made
    bool uncut_ = false;
    std::function<void(std::int64_t)> growing_;
};

}  // namespace rennox::platform
