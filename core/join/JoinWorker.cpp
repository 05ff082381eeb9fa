#include "core/join/JoinWorker.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <utility>

#include "core/checksums/ChecksumPlan.h"
#include "core/join/DeletionGroup.h"
#include "core/join/RoomRefusal.h"
#include "core/messages/FailureMessage.h"
#include "core/messages/PathListMessage.h"
#include "core/messages/Texts.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/PathParts.h"
#include "platform/files/ReadFully.h"
#include "platform/output/JoinOutput.h"
#include "platform/process/FileSizeSignal.h"
#include "platform/process/Log.h"
#include "platform/room/OutputRoom.h"
#include "platform/sources/JoinSource.h"
#include "platform/sources/RestoredFile.h"

namespace rennox::core {
namespace {

// An output that could not be cut back must not pass for the sources
// before the failure alone.
std::string WithDroppedBytes(std::string failure, const platform::JoinOutput& output)
{
    if (output.MayEndWithDroppedBytes())
        failure += "\n" + std::string(kDroppedBytesLeft);
    return failure;
}

// Whether `length` bytes of the file at `path` from `at` are those of the
// output from `outputAt`; false where either cannot be read.
bool SameBytes(const std::string& path, std::int64_t at, int output, std::int64_t outputAt, std::int64_t length)
{
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    std::vector<unsigned char> ours(std::size_t(1) << 16);
    std::vector<unsigned char> theirs(ours.size());
    for (std::int64_t done = 0; file.IsOpen() && done < length;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(std::int64_t(ours.size()), length - done));
        if (!platform::ReadFully(file.Get(), theirs.data(), piece, at + done)
            || !platform::ReadFully(output, ours.data(), piece, outputAt + done)
            || std::memcmp(ours.data(), theirs.data(), piece) != 0)
            return false;
        done += std::int64_t(piece);
    }
    return file.IsOpen();
}

}  // namespace

JoinWorker::JoinWorker(std::string output, std::vector<std::string> sources, bool removing,
                       std::vector<MissingPart> recreate)
    : output_(std::move(output)), sources_(std::move(sources)), removing_(removing), recreate_(std::move(recreate))
{}

void JoinWorker::FindRepeatedFiles()
{
    // A file the list names twice is deleted once, after its last row:
    // before, the later row would find it gone.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> lastRow;
    repeatedLater_.assign(sources_.size(), false);
    earlierNames_.assign(sources_.size(), {});
    for (std::size_t step = 0; step < sources_.size(); ++step) {
        const auto file = platform::IdentityOf(sources_[step]);
        if (!file)
            continue;
        const auto [row, first] = lastRow.try_emplace({file->device, file->inode}, step);
        if (first)
            continue;
        repeatedLater_[row->second] = true;
        std::vector<std::string>& names = earlierNames_[step];
        names = std::move(earlierNames_[row->second]);
        const std::string& earlier = sources_[row->second];
        if (earlier != sources_[step] && std::find(names.begin(), names.end(), earlier) == names.end())
            names.push_back(earlier);
        row->second = step;
    }
}

std::string JoinWorker::OutputFailed(const char* message, const platform::JoinOutput::StepFailure& failure,
                                     const platform::JoinOutput& output, const std::string& source)
{
    using Trouble = platform::JoinOutput::Trouble;
    const char* why = nullptr;
    switch (failure.trouble) {
    case Trouble::NameTaken:
        why = kOutputNameTaken;
        break;
    case Trouble::NameLost:
        why = kOutputNameLost;
        break;
    case Trouble::SourceShrank:
        return std::string(message) + "\n" + kSourceShrank + "\n" + source;
    case Trouble::SourceChanged:
        return std::string(message) + "\n" + kSourceChanged + "\n" + source;
    case Trouble::NotKept:
        why = kOutputNotKept;
        break;
    case Trouble::None:
        if (failure.copying)
            return WithCause(message, failure.cause.error, {source, output.Path()});
        return WithCause(message, failure.cause.error, {output.Path()});
    }
    return std::string(message) + "\n" + why + "\n" + output.Path();
}

std::string JoinWorker::Run(const std::function<void(int step)>& starting, const std::function<void()>& joined,
                            const std::function<void(std::int64_t written)>& written,
                            const std::function<bool(const std::string& question)>& ask, const Rebuilding& rebuilding)
{
    rebuilding_ = rebuilding;
    FindRepeatedFiles();
    // Before the first byte is written: a file-size limit must end the join
    // with its message, not the program without one.
    platform::IgnoreFileSizeSignal();
    // The file the output's name names now is the only one it may replace.
    platform::JoinOutput output(output_);
    output.OnGrowing(written);
    std::string failure = JoinAll(output, starting, joined, ask);
    // The last moment the output is held: should it have lost its name, the
    // sources deleted into it would be lost with it as it closes.
    if (!gone_.empty() && output.Unnamed()) {
        RestoreGone(output);
        if (failure.empty()) {
            failure = std::string(kAppendFailed) + "\n" + kOutputNameLost + "\n" + output.Path();
            proof_.clear();
        }
        unvouched_.clear();
    }
    // The match is said of the output as it is now, which the watch that
    // began with the last write vouches for.
    if (!proof_.empty() && !output.StillAsWritten()) {
        platform::LogFailure(platform::LogConcern::Join,
                             "the output was written by another program after its checksums were taken", output.Path());
        unvouched_ = kOutputRewritten;
        failure = std::string(kOutputRewritten) + "\n" + output.Path();
        proof_.clear();
    }
    return failure;
}

void JoinWorker::RestoreGone(platform::JoinOutput& output)
{
    std::vector<std::string> restored;
    std::vector<std::string> beside;
    std::vector<std::string> lost;
    for (const GoneSource& gone : gone_) {
        const auto path = platform::RestoreFile(output.Descriptor(), gone.at, gone.length, gone.path);
        if (!path)
            lost.push_back(gone.path + ": " + platform::ErrorText(errno));
        else if (*path == gone.path)
            restored.push_back(gone.path);
        else
            beside.push_back(gone.path + kSavedAs + *path);
    }
    AddPathList(restored_, kSourcesRestored, restored);
    AddPathList(restored_, kSourcesRestoredBeside, beside);
    AddPathList(restored_, kSourcesNotRestored, lost);
}

std::string JoinWorker::JoinAll(platform::JoinOutput& output, const std::function<void(int step)>& starting,
                                const std::function<void()>& joined, const std::function<bool(const std::string&)>& ask)
{
    ChecksumPlan plan = PlanChecksums(output_, sources_);
    std::erase_if(plan.missingParts, [this](const std::string& part) {
        return std::any_of(recreate_.begin(), recreate_.end(),
                           [&part](const MissingPart& recreated) { return recreated.path == part; });
    });
    checks_ = std::make_unique<SourceChecks>(std::move(plan));
    repairs_ = std::make_unique<Par2Repairs>(checks_->Par2());
    if (std::string failure = FindRecreated(recreatedSets_); !failure.empty())
        return failure;
    // A part is known bad only once its bytes are in: an output named before
    // would look like the whole, and a retry would find the parts before it
    // gone from the list. So is a whole that recovery data may yet mend.
    const std::optional<Par2Target>& par2Whole = checks_->Par2().whole;
    nameless_ = checks_->ProvesParts() || !recreate_.empty()
                || (par2Whole && !checks_->Par2().Set(*par2Whole).recoveryExponents.empty());
    if (nameless_)
        output.NameOnceWhole();
    // A part that joins perfectly may still be the wrong one, or a later
    // part bad; its file must outlive the proof that none is, and the
    // output takes the room of the whole meanwhile.
    holding_ = removing_ && (checks_->ProvesWhole() || nameless_);
    // Gigabytes copied for a part whose length already tells it will not
    // match would be time lost.
    if (const auto wrong = checks_->WrongLength(sources_))
        return std::string(kPartLengthDiffers) + "\n" + sources_[*wrong] + "\n" + kNothingWritten;
    // A join that cannot fit would otherwise be found out only after
    // minutes of copying, with some of it done.
    const platform::OutputRoom room =
        platform::CheckOutputRoom(output.Folder(), sources_, repeatedLater_, removing_ && !holding_);
    if (std::string refusal = RoomRefusal(room); !refusal.empty())
        return refusal;
    if (const std::string question = RoomQuestion(room); !question.empty() && !ask(question)) {
        declined_ = true;
        return {};
    }
    DeletionGroup waiting(output, kept_, gone_, joined);
    std::size_t next = 0;
    const auto leaveRoomBefore = [&](std::size_t row) {
        for (; next < recreate_.size() && recreate_[next].before <= row; ++next) {
            if (std::string failure = LeaveRoom(recreate_[next], recreatedSets_[next], output); !failure.empty())
                return failure;
        }
        return std::string();
    };
    for (std::size_t step = 0; step < sources_.size(); ++step) {
        if (std::string failure = leaveRoomBefore(step); !failure.empty())
            return Stopped(std::move(failure), output, joined);
        starting(int(std::min<std::size_t>(step + 1, INT_MAX)));
        if (std::string failure = JoinStep(step, output, waiting, joined); !failure.empty()) {
            // The sources before the failing one go all the same.
            std::string earlier = waiting.Settle();
            return Stopped(earlier.empty() ? std::move(failure) : std::move(earlier), output, joined);
        }
    }
    if (std::string failure = leaveRoomBefore(sources_.size()); !failure.empty())
        return Stopped(std::move(failure), output, joined);
    if (std::string failure = waiting.Settle(); !failure.empty())
        return WithDroppedBytes(std::move(failure), output);
    if (std::string failure = RebuildDamaged(output); !failure.empty())
        return Stopped(std::move(failure), output, joined);
    if (nameless_) {
        if (const platform::JoinOutput::StepOutcome named = output.TakeName(); !named)
            return Stopped(OutputFailed(kCreateFailed, named.failure(), output, output_), output, joined);
    }
    return Conclude(output, joined);
}

std::string JoinWorker::Stopped(std::string failure, const platform::JoinOutput& output,
                                const std::function<void()>& joined)
{
    if (!nameless_)
        return ReleaseHeld(WithDroppedBytes(std::move(failure), output), joined);
    // The output goes without ever having had its name: every row stays,
    // as every file does.
    failure += "\n" + std::string(kNothingWritten);
    if (removing_)
        failure += "\n" + std::string(kNoneDeleted);
    return failure;
}

std::string JoinWorker::JoinStep(std::size_t step, platform::JoinOutput& output, DeletionGroup& waiting,
                                 const std::function<void()>& joined)
{
    const std::string& name = sources_[step];
    auto source = std::make_unique<platform::JoinSource>(name, folders_);
    for (const std::string& other : earlierNames_[step])
        source->AlsoNamed(other);
    // A part to recreate may have made the output before the first source.
    if (step == 0 && output.Descriptor() < 0) {
        if (!source->IsOpen())
            return WithCause(kCreateFailed, source->Opening().failure().error, {name});
        checks_->Begin(step, *source);
        // A first source that is to go anyway may become the output itself:
        // its bytes never move, so they are checked before its name goes.
        const bool mayMove = removing_ && !holding_ && !repeatedLater_[step];
        if (mayMove) {
            checks_->InPlace(*source);
            if (std::string mismatch = CheckPart(step, kCreateFailed, name); !mismatch.empty())
                return mismatch;
        }
        const auto move = mayMove ? output.MoveIn(*source, name) : platform::MoveOutcome::Refused;
        if (move == platform::MoveOutcome::NameTaken)
            return OutputFailed(
                kCreateFailed,
                {{"another program made a file at the output's name", 0}, platform::JoinOutput::Trouble::NameTaken},
                output, name);
        if (move == platform::MoveOutcome::Moved) {
            gone_.push_back({name, 0, output.Length()});
            // Moved only under a lease held since it was opened: nobody
            // wrote the bytes that were hashed.
            checks_->Joined(true, name);
            waiting.Add(std::move(source), 0, output.Length(), DeletionGroup::Bytes::Moved,
                        DeletionGroup::Then::Remove);
            return waiting.Full() ? waiting.Commit() : std::string();
        }
        // Hashed where it was, it is copied after all: what the copy puts in
        // the output is what its checks must be of.
        if (mayMove)
            checks_->Begin(step, *source);
        if (const platform::JoinOutput::StepOutcome replaced = output.Replace(*source, checks_->Copying()); !replaced)
            return OutputFailed(kCreateFailed, replaced.failure(), output, name);
        // The move gave up the source's watch, so nothing tells any more
        // whether somebody wrote it: it stays, named as one that could not
        // be deleted, not as one another program wrote.
        if (move == platform::MoveOutcome::FailedAfterTouching)
            source->StopWatching();
        return FinishStep(std::move(source), step, removing_ && !holding_, output, waiting, joined);
    }
    if (const platform::JoinOutput::StepOutcome begun = output.BeginAppend(); !begun)
        return OutputFailed(kAppendFailed, begun.failure(), output, name);
    if (!source->IsOpen()) {
        output.Abandon();
        return WithCause(kOpenFailed, source->Opening().failure().error, {name});
    }
    checks_->Begin(step, *source);
    if (const platform::JoinOutput::StepOutcome appended = output.Append(*source, checks_->Copying()); !appended)
        return OutputFailed(kAppendFailed, appended.failure(), output, name);
    return FinishStep(std::move(source), step, removing_ && !holding_, output, waiting, joined);
}

std::string JoinWorker::CheckPart(std::size_t step, const char* unread, const std::string& read)
{
    const platform::Expected<SourceChecks::Outcome> outcome = checks_->End();
    if (!outcome)
        return WithCause(unread, outcome.failure().error, {read});
    if (outcome.value() == SourceChecks::Outcome::Matches)
        return {};
    // Only an output without its name yet can take rebuilt bytes before
    // anybody sees it.
    const platform::Par2FileVerdict* damage = nameless_ ? checks_->Par2PartDamage() : nullptr;
    if (!damage)
        return checks_->PartMismatch(sources_[step]);
    const Par2Target& target = *checks_->Par2().parts[step];
    repairs_->Damage(target, damage->damagedSlices);
    if (!repairs_->Repairable(target.set))
        return checks_->PartMismatch(sources_[step], repairs_->Wrong(target.set));
    checks_->Rebuilding();
    return {};
}

std::string JoinWorker::FinishStep(std::unique_ptr<platform::JoinSource> source, std::size_t step, bool removing,
                                   platform::JoinOutput& output, DeletionGroup& waiting,
                                   const std::function<void()>& joined)
{
    const char* const commitFailed = step == 0 ? kCreateFailed : kAppendFailed;
    if (std::string mismatch = CheckPart(step, commitFailed, output.Path()); !mismatch.empty()) {
        output.Abandon();
        return mismatch;
    }
    // Where its set may rebuild slices of other parts, this one's bytes
    // lend theirs.
    const std::vector<std::optional<Par2Target>>& described = checks_->Par2().parts;
    if (step < described.size() && described[step])
        repairs_->Place(*described[step], output.Length());
    // A part to be rebuilt is joined for its place: what its own bytes were
    // says nothing of the output's.
    const bool rebuilt = !checks_->Rebuilt().empty() && checks_->Rebuilt().back() == step;
    if (checks_->Hashed() && !rebuilt)
        checks_->Joined(source->Unchanged(output.LastCopied()), sources_[step]);
    if (!removing)
        return CommitKept(*source, step, output, waiting, joined);
    return CommitForDeletion(std::move(source), step, output, waiting);
}

std::string JoinWorker::CommitKept(platform::JoinSource& source, std::size_t step, platform::JoinOutput& output,
                                   DeletionGroup& waiting, const std::function<void()>& joined)
{
    // Rows leave in list order: the waiting sources' first.
    if (std::string failure = waiting.Settle(); !failure.empty()) {
        output.Abandon();
        return failure;
    }
    const std::int64_t at = output.Length();
    const bool unchanged = holding_ && source.Unchanged(output.LastCopied());
    if (const platform::JoinOutput::StepOutcome committed = output.Commit(false); !committed)
        return OutputFailed(step == 0 ? kCreateFailed : kAppendFailed, committed.failure(), output, sources_[step]);
    if (holding_ || nameless_)
        held_.push_back({at, output.LastCopied(), source.Opened(), unchanged});
    else
        joined();
    return {};
}

std::string JoinWorker::CommitForDeletion(std::unique_ptr<platform::JoinSource> source, std::size_t step,
                                          platform::JoinOutput& output, DeletionGroup& waiting)
{
    // A join that deletes its sources proves every byte it wrote, those of
    // the sources it keeps too: the user must not be left with an output
    // that holds less than it seems while later sources go.
    const bool first = step == 0;
    const char* const commitFailed = first ? kCreateFailed : kAppendFailed;
    const std::int64_t at = output.Length();
    const auto rewritten = DigestIfRewritten(*source, output, at);
    if (!rewritten) {
        output.Abandon();
        return WithCause(commitFailed, rewritten.failure().error, {output.Path()});
    }
    const std::optional<platform::ReadBack::Digest>& digest = rewritten.value();
    if (first) {
        if (std::string failure = ProveReplacement(*source, digest, output, step); !failure.empty())
            return failure;
    }
    if (const platform::JoinOutput::StepOutcome committed = output.Commit(first); !committed)
        return OutputFailed(commitFailed, committed.failure(), output, sources_[step]);
    // Somebody may have written a source with a digest since its copy
    // began: it stays, joined as it was read.
    DeletionGroup::Then then = repeatedLater_[step] ? DeletionGroup::Then::LeaveForLater : DeletionGroup::Then::Remove;
    if (digest)
        then = DeletionGroup::Then::KeepWrittenElsewhere;
    waiting.Add(std::move(source), at, output.LastCopied(),
                first ? DeletionGroup::Bytes::Proven : DeletionGroup::Bytes::Unproven, then, digest);
    return waiting.Full() ? waiting.Commit() : std::string();
}

platform::Expected<std::optional<platform::ReadBack::Digest>>
JoinWorker::DigestIfRewritten(platform::JoinSource& source, platform::JoinOutput& output, std::int64_t at)
{
    if (source.Unchanged(output.LastCopied()))
        return std::optional<platform::ReadBack::Digest>();
    // The output's bytes are taken while they are still those written.
    platform::Expected<platform::ReadBack::Digest> digest = OutputDigest(output, at, output.LastCopied());
    if (!digest)
        return digest.failure();
    return std::optional(digest.value());
}

std::string JoinWorker::ProveReplacement(const platform::JoinSource& source,
                                         const std::optional<platform::ReadBack::Digest>& digest,
                                         platform::JoinOutput& output, std::size_t step)
{
    // A first source replaces an older output, which must not give way to
    // bytes that are not on the medium.
    const platform::JoinOutput::StepOutcome proven =
        digest ? output.ReadBackReplacement(*digest) : output.ReadBackReplacement(source);
    if (proven)
        return {};
    std::string failure = OutputFailed(kAppendFailed, proven.failure(), output, sources_[step]);
    output.Abandon();
    return failure;
}

platform::Expected<platform::ReadBack::Digest> JoinWorker::OutputDigest(platform::JoinOutput& output, std::int64_t at,
                                                                        std::int64_t length)
{
    if (!digests_)
        digests_ = std::make_unique<platform::ReadBack>();
    return digests_->DigestOf(output.Descriptor(), at, length);
}

std::string JoinWorker::Conclude(platform::JoinOutput& output, const std::function<void()>& joined)
{
    bool matches = true;
    std::string verdict = checks_->Verdict(matches);
    if (!rebuiltHead_.empty())
        verdict = rebuiltHead_ + (verdict.empty() ? "" : "\n\n" + verdict);
    // From its last write on, the output is watched for other programs'
    // writes, as a source is during its copy.
    if (!verdict.empty())
        output.HoldStill();
    if (!matches) {
        unvouched_ = verdict.substr(0, verdict.find('\n'));
        return ReleaseHeld(std::move(verdict), joined);
    }
    if (holding_) {
        if (std::string failure = RemoveHeld(output, joined); !failure.empty())
            return WithDroppedBytes(std::move(failure), output);
    } else {
        // Held only until the output took its name.
        for (std::size_t row = 0; row < held_.size(); ++row)
            joined();
    }
    // Nothing is said of an output the user cannot find under its name.
    if (!output.StillNamed())
        return std::string(kAppendFailed) + "\n" + kOutputNameLost + "\n" + output.Path();
    proof_ = std::move(verdict);
    if (!rebuiltHead_.empty())
        rebuilt_ = kPar2Rebuilt;
    return {};
}

std::string JoinWorker::ReleaseHeld(std::string failure, const std::function<void()>& joined)
{
    for (std::size_t row = 0; row < held_.size(); ++row)
        joined();
    if (!holding_ || held_.empty())
        return failure;
    return failure + "\n" + kNoneDeleted;
}

std::string JoinWorker::RemoveHeld(platform::JoinOutput& output, const std::function<void()>& joined)
{
    // The sources were closed as they were joined; each is opened again and
    // goes as a join that deletes would have let it go, its bytes read back
    // from the output's medium first.
    DeletionGroup waiting(output, kept_, gone_, joined);
    for (std::size_t step = 0; step < held_.size(); ++step) {
        const Held& held = held_[step];
        auto source = std::make_unique<platform::JoinSource>(sources_[step], folders_);
        for (const std::string& other : earlierNames_[step])
            source->AlsoNamed(other);
        DeletionGroup::Then then =
            repeatedLater_[step] ? DeletionGroup::Then::LeaveForLater : DeletionGroup::Then::Remove;
        std::optional<platform::ReadBack::Digest> digest;
        if (held.rebuilt || !source->IsOpen() || !held.unchanged || !(source->Opened() == held.opened)) {
            // Written since its copy began, or no longer the file joined: it
            // stays and is named; one gone already leaves nothing to delete
            // or to name; one rebuilt stays, named in the verdict. Either
            // way its bytes in the output stand for themselves.
            then = source->IsOpen() && !held.rebuilt ? DeletionGroup::Then::KeepWrittenElsewhere
                                                     : DeletionGroup::Then::LeaveForLater;
            const platform::Expected<platform::ReadBack::Digest> taken = OutputDigest(output, held.at, held.length);
            if (!taken) {
                // What is cut off stays in its source's file, and its row
                // in the list.
                std::string earlier = waiting.Settle();
                static_cast<void>(output.CutBack(held.at));
                return earlier.empty() ? WithCause(kAppendFailed, taken.failure().error, {output.Path()}) : earlier;
            }
            digest = taken.value();
        }
        waiting.Add(std::move(source), held.at, held.length, DeletionGroup::Bytes::Unproven, then, digest);
        if (waiting.Full()) {
            if (std::string failure = waiting.Commit(); !failure.empty())
                return failure;
        }
    }
    return waiting.Settle();
}

std::string JoinWorker::FindRecreated(std::vector<std::optional<Par2Target>>& targets) const
{
    const Par2Proofs& proofs = checks_->Par2();
    for (const MissingPart& part : recreate_) {
        const std::string name = platform::SplitPath(part.path).second;
        std::optional<Par2Target> found;
        for (std::size_t set = 0; set < proofs.sets.size() && !found; ++set) {
            const std::vector<platform::Par2DescribedFile>& files = proofs.sets[set].files;
            for (std::size_t file = 0; file < files.size() && !found; ++file) {
                if (files[file].recoverable && platform::Par2NameMatches(files[file], name)
                    && std::int64_t(files[file].length) == part.length)
                    found = Par2Target{set, file};
            }
        }
        // The PAR 2.0 files changed since the question was asked.
        if (!found && !proofs.whole)
            return std::string(kPar2RebuildFailed) + "\n" + part.path + "\n" + kNothingWritten;
        targets.push_back(found);
    }
    return {};
}

std::string JoinWorker::LeaveRoom(const MissingPart& part, const std::optional<Par2Target>& target,
                                  platform::JoinOutput& output)
{
    const bool first = output.Descriptor() < 0;
    const std::int64_t at = output.Length();
    platform::JoinOutput::StepOutcome made = first ? output.ReplaceWithHole(part.length) : output.BeginAppend();
    if (made && !first)
        made = output.AppendHole(part.length);
    if (made)
        made = output.Commit(false);
    if (!made)
        return OutputFailed(first ? kCreateFailed : kAppendFailed, made.failure(), output, part.path);
    // The whole's checksums take the zeros the output holds there, which
    // its set then finds damaged and rebuilds.
    if (!checks_->Hole(part.length))
        return std::string(kAppendFailed) + "\n" + output.Path();
    if (target) {
        repairs_->Place(*target, at);
        repairs_->Lack(*target);
    }
    return {};
}

std::string JoinWorker::RebuildDamaged(platform::JoinOutput& output)
{
    // What the parts' sets rebuild, the whole's checksums find again as
    // damage; they read the output again after it instead.
    const std::optional<Par2Target>& whole = checks_->Par2().whole;
    if (const platform::Par2FileVerdict* damage = whole && !repairs_->Any() ? checks_->Par2WholeDamage() : nullptr) {
        repairs_->Place(*whole, 0);
        repairs_->Damage(*whole, damage->damagedSlices);
        // Beyond repair, the whole is joined as it is and its verdict says
        // so; unless parts that never arrived were to come from it.
        if (!repairs_->Repairable(whole->set)) {
            bool matches = false;
            if (!recreate_.empty())
                return checks_->Verdict(matches);
            repairs_->Forget(whole->set);
        }
    } else if (std::find(recreatedSets_.begin(), recreatedSets_.end(), std::nullopt) != recreatedSets_.end()) {
        // A stretch the whole's set was to fill, which it does not find
        // damaged: zeros where they belong, or a whole that cannot be
        // mended, which must not take the output's name.
        bool matches = false;
        if (std::string verdict = checks_->Verdict(matches); !verdict.empty() && !matches)
            return verdict;
    }
    if (!repairs_->Any())
        return {};
    // The rows whose stretch of the output the rebuild writes into. The
    // window names the parts found damaged and those recreated; damage the
    // whole's set found, by the rows it lies in.
    const std::vector<std::pair<std::int64_t, std::int64_t>> stretches = repairs_->Stretches();
    const std::vector<std::size_t>& damagedRows = checks_->Rebuilt();
    std::vector<std::size_t> touched;
    for (std::size_t row = 0; row < held_.size(); ++row) {
        const Held& held = held_[row];
        if (std::any_of(stretches.begin(), stretches.end(), [&held](const auto& stretch) {
                return stretch.first < held.at + held.length && held.at < stretch.first + stretch.second;
            }))
            touched.push_back(row);
    }
    std::string names;
    for (const std::size_t row : damagedRows.empty() && recreate_.empty() ? touched : damagedRows)
        names += (names.empty() ? "" : "、") + platform::SplitPath(sources_[row]).second;
    for (const MissingPart& part : recreate_)
        names += (names.empty() ? "" : "、") + platform::SplitPath(part.path).second;
    const auto tell = [this, &names](int hundredths) {
        if (rebuilding_)
            rebuilding_(names, hundredths);
    };
    tell(0);
    if (std::string failure = repairs_->Rebuild(output, tell); !failure.empty())
        return failure;

    // A row the parts' set found damaged was rebuilt; one that only shares
    // a slice of the whole's with a stretch rebuilt got its bytes back as
    // they were, which its file shows.
    std::vector<std::string> repaired;
    for (const std::size_t row : touched) {
        Held& held = held_[row];
        held.rebuilt = std::find(damagedRows.begin(), damagedRows.end(), row) != damagedRows.end();
        for (const auto& [at, length] : stretches) {
            const std::int64_t from = std::max(at, held.at);
            const std::int64_t to = std::min(at + length, held.at + held.length);
            if (!held.rebuilt && from < to)
                held.rebuilt = !SameBytes(sources_[row], from - held.at, output.Descriptor(), from, to - from);
        }
        if (held.rebuilt)
            repaired.push_back(sources_[row]);
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    for (const std::size_t row : checks_->Rebuilt())
        rows.emplace_back(held_[row].at, held_[row].length);
    const platform::Expected<std::vector<std::size_t>> differing =
        checks_->Rechecked(output.Descriptor(), output.Length(), rows);
    if (!differing)
        return WithCause(kPar2RebuildFailed, differing.failure().error, {output.Path()});
    if (!differing.value().empty())
        return std::string(kPartDiffers) + "\n" + sources_[differing.value().front()];

    rebuiltHead_ = std::string(kPar2Rebuilt) + "\n" + kPar2SlicesRebuilt + std::to_string(repairs_->WrongSlices())
                   + kPar2SlicesCounted;
    AddPathList(rebuiltHead_, kPar2PartsRepaired, repaired);
    std::vector<std::string> recreated;
    for (const MissingPart& part : recreate_)
        recreated.push_back(part.path);
    AddPathList(rebuiltHead_, kPar2PartsRecreated, recreated);
    return {};
}

}  // namespace rennox::core
