#include "core/join/JoinWorker.h"

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "core/checksums/ChecksumPlan.h"
#include "core/join/DeletionGroup.h"
#include "core/join/RoomRefusal.h"
#include "core/messages/FailureMessage.h"
#include "core/messages/PathListMessage.h"
#include "core/messages/Texts.h"
#include "platform/files/FileIdentity.h"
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

}  // namespace

JoinWorker::JoinWorker(std::string output, std::vector<std::string> sources, bool removing)
    : output_(std::move(output)), sources_(std::move(sources)), removing_(removing)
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
                            const std::function<bool(const std::string& question)>& ask)
{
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
    checks_ = std::make_unique<SourceChecks>(PlanChecksums(output_, sources_));
    // A part is known bad only once its bytes are in: an output named before
    // would look like the whole, and a retry would find the parts before it
    // gone from the list.
    nameless_ = checks_->ProvesParts();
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
    for (std::size_t step = 0; step < sources_.size(); ++step) {
        starting(int(std::min<std::size_t>(step + 1, INT_MAX)));
        if (std::string failure = JoinStep(step, output, waiting, joined); !failure.empty()) {
            // The sources before the failing one go all the same.
            std::string earlier = waiting.Settle();
            return Stopped(earlier.empty() ? std::move(failure) : std::move(earlier), output, joined);
        }
    }
    if (std::string failure = waiting.Settle(); !failure.empty())
        return WithDroppedBytes(std::move(failure), output);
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
    if (step == 0) {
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
    if (outcome.value() == SourceChecks::Outcome::Differs)
        return checks_->PartMismatch(sources_[step]);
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
    if (checks_->Hashed())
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
        if (!source->IsOpen() || !held.unchanged || !(source->Opened() == held.opened)) {
            // Written since its copy began, or no longer the file joined: it
            // stays and is named; one gone already leaves nothing to delete
            // or to name. Either way its bytes in the output stand for
            // themselves.
            then = source->IsOpen() ? DeletionGroup::Then::KeepWrittenElsewhere : DeletionGroup::Then::LeaveForLater;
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

}  // namespace rennox::core
