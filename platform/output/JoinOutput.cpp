#include "platform/output/JoinOutput.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/copy/FileCopy.h"
#include "platform/copy/ReadBack.h"
#include "platform/files/GuardedRename.h"
#include "platform/files/PathParts.h"
#include "platform/output/LeftOverOutputs.h"
#include "platform/output/NewFile.h"
#include "platform/process/Log.h"
#include "platform/sources/JoinSource.h"

namespace rennox::platform {
namespace {

// Follows the symlinks that `name` in `folder` is, as far as they lead (a
// dangling link gives the missing file it names), each step relative to the
// folder the link is in.
bool FollowLinks(FileDescriptor& folder, std::string& name)
{
    for (int hop = 0; hop < 40; ++hop) {
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(folder.Get(), name.c_str(), link.data(), link.size());
        if (length < 0)
            return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there
        if (std::size_t(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(std::size_t(length));
        auto [where, last] = SplitPath(link);
        FileDescriptor next(::openat(folder.Get(), where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.IsOpen())
            return false;
        folder = std::move(next);
        name = std::move(last);
    }
    return true;  // a loop: looking it up fails with ELOOP
}

// close() is where NFS and its like report a write-back that failed. The
// output stays open for the next source, so a duplicate is closed instead,
// which reports the same.
bool WrittenBack(int fd)
{
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return duplicate >= 0 && ::close(duplicate) == 0;
}

bool MayBeSameFile(const JoinSource& source, int fd)
{
    const auto output = IdentityOf(fd);
    return !output || output->SameFileAs(source.Opened());
}

}  // namespace

JoinOutput::JoinOutput(std::string path) : path_(std::move(path))
{
    // Where this fails, the step that needs the folder tries again and says why.
    OpenFolder();
}

JoinOutput::~JoinOutput()
{
    if (stage_ != Stage::Idle)
        Abandon();
    // Kept from its name until every source was in, it goes now.
    if (!named_ && file_.IsOpen())
        RemoveTemporary();
}

bool JoinOutput::OpenFolder()
{
    // Looked up once, however many ways the first source tries.
    if (folder_.IsOpen())
        return true;
    if (path_.empty()) {
        errno = ENOENT;
        return false;
    }
    auto [where, name] = SplitPath(path_);
    FileDescriptor folder(::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen() || !FollowLinks(folder, name))
        return false;
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    replaceable_ = NamedFile(folder.Get(), name);
    folder_ = std::move(folder);
    name_ = std::move(name);
    return true;
}

int JoinOutput::Folder() { return OpenFolder() ? folder_.Get() : -1; }

bool JoinOutput::StillNamed() const
{
    int error = 0;
    return StillNamed(error);
}

bool JoinOutput::StillNamed(int& error) const
{
    error = 0;
    struct stat named {};
    if (!file_.IsOpen() || !named_)
        return false;
    if (::fstatat(folder_.Get(), name_.c_str(), &named, 0) != 0) {
        error = errno;
        return false;
    }
    return std::uint64_t(named.st_dev) == device_ && std::uint64_t(named.st_ino) == inode_;
}

bool JoinOutput::Unnamed() const
{
    struct stat status {};
    return named_ && stage_ != Stage::Replacing && file_.IsOpen() && ::fstat(file_.Get(), &status) == 0
           && status.st_nlink == 0;
}

bool JoinOutput::MayReplace(bool& exists, struct stat& existing) const
{
    exists = ::fstatat(folder_.Get(), name_.c_str(), &existing, 0) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : 0;
        return false;
    }
    // Renaming over a file needs only the folder's permission; a file the
    // user may not write stays as it is, as its owner meant.
    return !exists || ::faccessat(folder_.Get(), name_.c_str(), W_OK, AT_EACCESS) == 0;
}

MoveOutcome JoinOutput::MoveIn(const JoinSource& source, const std::string& sourcePath)
{
    bool exists = false;
    struct stat existing {};
    if (stage_ != Stage::Idle || file_.IsOpen() || !OpenFolder() || !MayReplace(exists, existing))
        return MoveOutcome::Refused;
    MoveResult moved =
        MoveIntoPlace(source.Descriptor(), sourcePath, source.Opened(), folder_.Get(), name_, replaceable_);
    if (moved.outcome == MoveOutcome::NameTaken)
        LogFailure(LogConcern::Output, "another program made a file at the output's name", path_);
    if (moved.outcome != MoveOutcome::Moved)
        return moved.outcome;
    // A join whose first source becomes the output looks for what joins
    // that died left here as one that copies it does (see Replace).
    RemoveLeftOverOutputs(folder_.Get());
    file_ = std::move(moved.output);
    watch_ = std::move(moved.watch);
    closes_ = std::make_unique<WriterCloses>(file_.Get());
    writable_ = false;
    device_ = source.Opened().device;
    inode_ = source.Opened().inode;
    named_ = true;
    // The source is the output now, whatever follows: should its identity
    // not be had, the next BeginAppend fails, the output holding this source.
    if (const auto made = IdentityOf(file_.Get()))
        written_ = *made;
    copied_ = source.Length();
    length_ = copied_;
    nameOnDisk_ = false;
    Grew(length_);
    return MoveOutcome::Moved;
}

JoinOutput::StepOutcome JoinOutput::BeginReplacing()
{
    if (stage_ != Stage::Idle || file_.IsOpen())
        return Fail("replacing the output out of turn", 0);
    if (!OpenFolder())
        return Fail("opening the output's folder", errno);
    bool exists = false;
    struct stat existing {};
    if (!MayReplace(exists, existing))
        return Fail("the output may not be replaced", errno);

    // The one moment a join that copies its first source looks for what
    // joins that died left here.
    RemoveLeftOverOutputs(folder_.Get());
    file_ = CreateNewFile(folder_.Get(), temporary_);
    if (!file_.IsOpen())
        return Fail("creating the output", errno);
    closes_ = std::make_unique<WriterCloses>(file_.Get());
    writable_ = true;
    stage_ = Stage::Replacing;
    nameOnDisk_ = false;
    // The replaced file keeps its permissions, as it would had it been
    // overwritten in place.
    if (exists && ::fchmod(file_.Get(), existing.st_mode & 07777) != 0)
        return FailAbandoning("giving the output the older one's mode", errno);
    return {};
}

JoinOutput::StepOutcome JoinOutput::Replace(const JoinSource& source, CopyProgress* progress)
{
    if (StepOutcome begun = BeginReplacing(); !begun)
        return begun;
    const CopyResult copy = CopyPrefix(source.Descriptor(), file_.Get(), 0, source.Length(), progress,
                                       [this](std::int64_t copied) { Grew(copied); });
    if (copy.error != 0)
        return FailCopying("copying the first source", copy.error);
    copied_ = copy.bytes;
    length_ = 0;
    return CopiedWhole(source, copy.bytes);
}

JoinOutput::StepOutcome JoinOutput::ReplaceWithHole(std::int64_t length)
{
    if (StepOutcome begun = BeginReplacing(); !begun)
        return begun;
    if (::ftruncate(file_.Get(), length) != 0)
        return FailAbandoning("making room for a part to rebuild", errno);
    copied_ = length;
    length_ = 0;
    Grew(length);
    return {};
}

bool JoinOutput::Writable()
{
    if (!watch_)
        return true;
    // Its own open for writing breaks the lease: what the watch saw before
    // is all it can tell.
    rewritten_ = rewritten_ || !watch_->Quiet();
    watch_.reset();
    FileDescriptor writer(::open(ThroughProc(file_.Get()).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!writer.IsOpen())
        return false;
    file_ = std::move(writer);
    writable_ = true;
    return true;
}

void JoinOutput::HoldStill()
{
    if (watch_ || !file_.IsOpen())
        return;
    // A lease is granted only while no descriptor anywhere may write the
    // file, this join's own included.
    FileDescriptor reader(::open(ThroughProc(file_.Get()).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!reader.IsOpen()) {
        LogFailure(LogConcern::Output, "opening the output to watch it", path_, errno);
        rewritten_ = true;
        return;
    }
    file_ = std::move(reader);
    ownCloses_ += writable_ ? 1 : 0;
    writable_ = false;
    watch_ = std::make_unique<WriteWatch>(file_.Get());
}

bool JoinOutput::StillAsWritten()
{
    const auto now = IdentityOf(file_.Get());
    // A writer that came and went within one tick of the clock left the
    // times as they were, but not the count of closes; where that count
    // cannot be had, the lease and the times are all there is.
    const auto closes = closes_ ? closes_->Count() : std::nullopt;
    return watch_ && watch_->Quiet() && !rewritten_ && now && *now == written_ && (!closes || *closes <= ownCloses_);
}

JoinOutput::StepOutcome JoinOutput::BeginAppend()
{
    if (stage_ != Stage::Idle || !file_.IsOpen())
        return Fail("appending to the output out of turn", 0);
    if (!Writable())
        return Fail("opening the output for writing", errno);
    const auto now = IdentityOf(file_.Get());
    if (!now)
        return Fail("looking at the output", errno);
    if (*now != written_)
        return Fail("the output was changed by another program", 0);
    if (int error = 0; named_ && !StillNamed(error))
        return error == 0 || error == ENOENT ? Refuse(Trouble::NameLost, "the output's name no longer names it")
                                             : Fail("looking up the output's name", error);
    stage_ = Stage::Appending;
    copied_ = 0;
    return {};
}

JoinOutput::StepOutcome JoinOutput::Append(const JoinSource& source, CopyProgress* progress)
{
    if (stage_ != Stage::Appending)
        return Fail("appending to the output out of turn", 0);
    // Reading a file while appending it to itself would never end.
    if (MayBeSameFile(source, file_.Get()))
        return FailAbandoning("a source is the output itself", 0);
    const CopyResult copy = CopyPrefix(source.Descriptor(), file_.Get(), length_, source.Length(), progress,
                                       [this](std::int64_t copied) { Grew(length_ + copied); });
    copied_ = copy.bytes;
    if (copy.error != 0)
        return FailCopying("appending a source", copy.error);
    return CopiedWhole(source, copy.bytes);
}

JoinOutput::StepOutcome JoinOutput::AppendHole(std::int64_t length)
{
    if (stage_ != Stage::Appending)
        return Fail("appending to the output out of turn", 0);
    if (::ftruncate(file_.Get(), length_ + length) != 0)
        return FailAbandoning("making room for a part to rebuild", errno);
    copied_ = length;
    Grew(length_ + length);
    return {};
}

Expected<> JoinOutput::WriteAt(std::int64_t at, const unsigned char* bytes, std::size_t length) const
{
    if (stage_ != Stage::Idle || !writable_ || at < 0 || std::int64_t(length) > length_ - at)
        return Fail("writing over the output out of turn", 0).cause;
    while (length > 0) {
        const ssize_t wrote = ::pwrite(file_.Get(), bytes, length, at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return Fail("writing rebuilt bytes into the output", wrote < 0 ? errno : ENOSPC).cause;
        bytes += wrote;
        at += wrote;
        length -= std::size_t(wrote);
    }
    return {};
}

JoinOutput::StepOutcome JoinOutput::Rewritten()
{
    if (stage_ != Stage::Idle || !file_.IsOpen())
        return Fail("writing over the output out of turn", 0);
    if (!WrittenBack(file_.Get()))
        return Fail("writing rebuilt bytes out", errno);
    if (StepOutcome kept = KeptAsWritten(length_); !kept)
        return kept;
    const auto now = IdentityOf(file_.Get());
    if (!now)
        return Fail("looking at the output", errno);
    written_ = *now;
    return {};
}

JoinOutput::StepOutcome JoinOutput::CopiedWhole(const JoinSource& source, std::int64_t copied)
{
    // A source cut short by another program reads to its new end without
    // an error; joined so, it would leave the output short in silence.
    if (copied < source.Length()) {
        StepFailure shrank = Refuse(Trouble::SourceShrank, "a source became shorter during its copy");
        Abandon();
        return shrank;
    }
    return {};
}

void JoinOutput::Grew(std::int64_t length) const
{
    if (growing_)
        growing_(length);
}

JoinOutput::StepOutcome JoinOutput::ReadBackReplacement(const JoinSource& source)
{
    if (StepOutcome flushed = FlushReplacement(); !flushed)
        return flushed;
    ReadBack readBack;
    readBack.ForgetCached(file_.Get(), 0, copied_);
    source.ForgetCachedUnlessLeased();
    const Expected<ReadBack::Result> result = readBack.Compare(file_.Get(), 0, source.Descriptor(), copied_);
    // Not the medium's fault, where the source is no longer what was copied.
    if (result == ReadBack::Result::Differs && source.ChangedSinceOpened())
        return Refuse(Trouble::SourceChanged, "the first source changed during its copy");
    return ReadBackFound(result);
}

JoinOutput::StepOutcome JoinOutput::ReadBackReplacement(const ReadBack::Digest& digest)
{
    if (StepOutcome flushed = FlushReplacement(); !flushed)
        return flushed;
    ReadBack readBack;
    readBack.ForgetCached(file_.Get(), 0, copied_);
    return ReadBackFound(readBack.CompareDigest(file_.Get(), 0, copied_, digest));
}

JoinOutput::StepOutcome JoinOutput::FlushReplacement()
{
    if (stage_ != Stage::Replacing)
        return Fail("flushing the output out of turn", 0);
    if (::fsync(file_.Get()) != 0)
        return Fail("flushing the copy of the first source", errno);
    return {};
}

JoinOutput::StepOutcome JoinOutput::ReadBackFound(const Expected<ReadBack::Result>& result)
{
    if (!result)
        return Fail("reading back the copy of the first source", result.failure().error);
    if (result.value() == ReadBack::Result::Differs)
        return Fail("the copy of the first source did not read back as written", 0);
    return {};
}

JoinOutput::StepOutcome JoinOutput::Commit(bool durable)
{
    switch (stage_) {
    case Stage::Replacing:
        return CommitReplacement(durable);
    case Stage::Appending:
        return CommitAppend(durable);
    case Stage::Idle:
        break;
    }
    return Fail("committing out of turn", 0);
}

JoinOutput::StepOutcome JoinOutput::CommitReplacement(bool durable)
{
    if ((durable && ::fsync(file_.Get()) != 0) || !WrittenBack(file_.Get()))
        return FailAbandoning("putting the new output in place", errno);
    StepOutcome placed = KeptAsWritten(copied_);
    if (placed && !nameOnceWhole_)
        placed = PutInPlace();
    if (!placed) {
        Abandon();
        return placed;
    }
    named_ = !nameOnceWhole_;
    if (named_)
        SettleNewFile(file_.Get());
    stage_ = Stage::Idle;
    // Taken after the rename, which moves the change time.
    const auto made = IdentityOf(file_.Get());
    if (!made)
        return Fail("looking at the new output", errno);
    written_ = *made;
    device_ = made->device;
    inode_ = made->inode;
    length_ = copied_;
    if (durable && !SyncFolder())
        return Fail("flushing the output's folder", errno);
    return {};
}

JoinOutput::StepOutcome JoinOutput::TakeName()
{
    if (!nameOnceWhole_ || named_ || stage_ != Stage::Idle || !file_.IsOpen())
        return Fail("naming the output out of turn", 0);
    // A hidden name may have let another program at it meanwhile.
    const auto now = IdentityOf(file_.Get());
    if (!now)
        return Fail("looking at the output", errno);
    if (*now != written_)
        return Fail("the output was changed by another program", 0);
    if (StepOutcome placed = PutInPlace(); !placed)
        return placed;
    named_ = true;
    SettleNewFile(file_.Get());
    // Taken after the rename, which moves the change time.
    const auto named = IdentityOf(file_.Get());
    if (!named)
        return Fail("looking at the named output", errno);
    written_ = *named;
    return {};
}

JoinOutput::StepOutcome JoinOutput::PutInPlace()
{
    // A file made without a name takes the output's at once where nothing
    // had it when the join began, so that no moment leaves a temporary name
    // behind. Replacing needs a name to exchange.
    if (temporary_.empty() && !replaceable_) {
        if (LinkNewFile(file_.Get(), folder_.Get(), name_))
            return {};
        return errno == EEXIST ? Refuse(Trouble::NameTaken, "another program made a file at the output's name")
                               : Fail("putting the new output in place", errno);
    }
    if (temporary_.empty() && !NameNewFile(file_.Get(), folder_.Get(), temporary_))
        return Fail("naming the new output", errno);
    switch (RenameReplacingOnly(folder_.Get(), temporary_, folder_.Get(), name_, replaceable_)) {
    case RenameOutcome::Renamed:
        temporary_.clear();
        return {};
    case RenameOutcome::NameTaken:
        return Refuse(Trouble::NameTaken, "another program made a file at the output's name");
    case RenameOutcome::Failed:
        break;
    }
    return Fail("putting the new output in place", errno);
}

JoinOutput::StepOutcome JoinOutput::KeptAsWritten(std::int64_t length)
{
    // Asked of the filesystem itself: some take a write, say so, and keep
    // nothing of it, while the size cached here grows all the same.
    const auto kept = FreshIdentityOf(file_.Get());
    if (!kept)
        return Fail("looking at the output as written", errno);
    if (kept->size < length)
        return Refuse(Trouble::NotKept, "the output's filesystem did not keep what was written");
    if (kept->size != length)
        return Fail("the output was written by another program", 0);
    return {};
}

JoinOutput::StepOutcome JoinOutput::CommitAppend(bool durable)
{
    // Appended to a file that lost its name, the source would be in no
    // file the user can find.
    if ((durable && (::fsync(file_.Get()) != 0 || !SyncFolder())) || !WrittenBack(file_.Get()))
        return FailAbandoning("writing a source's bytes out", errno);
    if (StepOutcome kept = KeptAsWritten(length_ + copied_); !kept) {
        Abandon();
        return kept;
    }
    if (int error = 0; named_ && !StillNamed(error)) {
        StepFailure lost = error == 0 || error == ENOENT
                               ? Refuse(Trouble::NameLost, "the output's name no longer names it")
                               : Fail("looking up the output's name", error);
        Abandon();
        return lost;
    }
    const auto grown = IdentityOf(file_.Get());
    if (!grown)
        return FailAbandoning("looking at the grown output", errno);
    stage_ = Stage::Idle;
    written_ = *grown;
    length_ += copied_;
    return {};
}

JoinOutput::StepOutcome JoinOutput::Sync()
{
    if (!file_.IsOpen())
        return Fail("flushing an output never made", 0);
    if (::fsync(file_.Get()) != 0 || !SyncFolder())
        return Fail("flushing the output", errno);
    return {};
}

JoinOutput::StepOutcome JoinOutput::CutBack(std::int64_t length)
{
    if (!file_.IsOpen() || length > length_)
        return Fail("cutting the output back past its end", 0);
    if (!Writable()) {
        uncut_ = true;
        return Fail("opening the output for writing", errno);
    }
    // Should this fail, the output ends with bytes of sources that stay; the
    // join stops with its failure all the same, and says so.
    if (::ftruncate(file_.Get(), length) != 0) {
        uncut_ = true;
        return Fail("cutting the output back", errno);
    }
    length_ = length;
    const auto cut = IdentityOf(file_.Get());
    if (cut)
        written_ = *cut;
    if (!cut || ::fsync(file_.Get()) != 0)
        return Fail("flushing the output cut back", errno);
    return {};
}

bool JoinOutput::SyncFolder()
{
    if (nameOnDisk_)
        return true;
    FileDescriptor directory(::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Filesystems that cannot sync a folder say EINVAL; their names are as
    // safe as they will ever be.
    nameOnDisk_ = directory.IsOpen() && (::fsync(directory.Get()) == 0 || errno == EINVAL);
    return nameOnDisk_;
}

void JoinOutput::Abandon()
{
    switch (stage_) {
    case Stage::Replacing:
        RemoveTemporary();
        file_.Close();
        break;
    case Stage::Appending:
        // The join stops with its failure either way; should the cut fail,
        // the output ends with part of the source under way.
        if (::ftruncate(file_.Get(), length_) != 0) {
            uncut_ = true;
            LogFailure(LogConcern::Output, "cutting the unfinished source off the output", path_, errno);
        }
        break;
    case Stage::Idle:
        break;
    }
    stage_ = Stage::Idle;
}

void JoinOutput::RemoveTemporary()
{
    // A name left behind is the only stray a failed join can leave; a file
    // another program has under it by now is not this join's.
    const auto made = IdentityOf(file_.Get());
    const auto named = temporary_.empty() ? std::nullopt : NamedFile(folder_.Get(), temporary_);
    if (made && named && named->SameFileAs(*made) && ::unlinkat(folder_.Get(), temporary_.c_str(), 0) != 0)
        LogFailure(LogConcern::Output, "removing the unfinished copy", temporary_, errno);
    temporary_.clear();
}

JoinOutput::StepFailure JoinOutput::Refuse(Trouble trouble, const char* step) const
{
    StepFailure refused = Fail(step, 0);
    refused.trouble = trouble;
    return refused;
}

JoinOutput::StepFailure JoinOutput::Fail(const char* step, int error) const
{
    if (error != 0)
        LogFailure(LogConcern::Output, step, path_, error);
    else
        LogFailure(LogConcern::Output, step, path_);
    return {{step, error}};
}

JoinOutput::StepFailure JoinOutput::FailAbandoning(const char* step, int error)
{
    StepFailure failed = Fail(step, error);
    Abandon();
    return failed;
}

JoinOutput::StepFailure JoinOutput::FailCopying(const char* step, int error)
{
    StepFailure failed = FailAbandoning(step, error);
    failed.copying = true;
    return failed;
}

}  // namespace rennox::platform
