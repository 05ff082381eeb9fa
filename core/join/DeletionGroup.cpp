#include "core/join/DeletionGroup.h"

#include <algorithm>

#include "core/messages/FailureMessage.h"
#include "core/messages/Texts.h"
#include "platform/files/FileDescriptor.h"
#include "platform/output/JoinOutput.h"
#include "platform/process/Log.h"
#include "platform/sources/JoinSource.h"

namespace rennox::core {

DeletionGroup::DeletionGroup(platform::JoinOutput& output, KeptSources& kept, std::vector<GoneSource>& gone,
                             std::function<void()> joined)
    : output_(output), kept_(kept), gone_(gone), joined_(std::move(joined)),
      mostSources_(std::min(kMostSources, platform::DescriptorLimit() / 8))
{}

DeletionGroup::~DeletionGroup()
{
    if (checked_.Pending())
        checked_.Wait();
}

void DeletionGroup::Add(std::unique_ptr<platform::JoinSource> source, std::int64_t at, std::int64_t length, Bytes bytes,
                        Then then, std::optional<platform::ReadBack::Digest> digest)
{
    if (waiting_.empty())
        started_ = std::chrono::steady_clock::now();
    bytes_ += bytes == Bytes::Unproven ? length : 0;
    inotified_ += source->WatchUsesInotify() ? 1 : 0;
    waiting_.push_back({std::move(source), at, length, bytes, then, digest});
}

bool DeletionGroup::Full() const
{
    return bytes_ >= kMostBytes || waiting_.size() >= mostSources_ || inotified_ >= kMostInotified
           || (!waiting_.empty() && std::chrono::steady_clock::now() - started_ >= kLongest);
}

void DeletionGroup::PrepareCheck()
{
    const int output = output_.Descriptor();
    for (Waiting& one : waiting_) {
        if (one.bytes != Bytes::Unproven)
            continue;
        // A clone shares the source's blocks: nothing was written. Small
        // sources are not worth asking about; their bytes read back at once.
        const bool cloned = !one.digest && one.length >= kWorthAskingForClones
                            && platform::SharesSourceBlocks(output, one.at, one.source->Descriptor(), one.length);
        if (cloned) {
            one.bytes = Bytes::Proven;
            continue;
        }
        readBack_.ForgetCached(output, one.at, waiting_.back().at + waiting_.back().length - one.at);
        return;
    }
}

platform::Expected<void, DeletionGroup::Unproven> DeletionGroup::OnTheMedium(const Waiting& one, int output,
                                                                             bool synced, int unsynced)
{
    if (one.bytes != Bytes::Unproven)
        return {};
    if (!synced)
        return Unproven{unsynced, {}};
    platform::Expected<platform::ReadBack::Result> result = platform::ReadBack::Result::Same;
    if (one.digest) {
        result = readBack_.CompareDigest(output, one.at, one.length, *one.digest);
    } else {
        // A source written since its copy no longer says what its bytes in
        // the output should be: they stay unproven, and so does it.
        one.source->ForgetCachedUnlessLeased();
        result = readBack_.Compare(output, one.at, one.source->Descriptor(), one.length);
    }
    if (!result) {
        const platform::Failure& failure = result.failure();
        platform::LogFailure(platform::LogConcern::Join, "reading a source's bytes back from the output failed",
                             one.source->Where(), failure.error);
        return Unproven{failure.error, {}};
    }
    if (result.value() == platform::ReadBack::Result::Same)
        return {};
    if (!one.digest && one.source->ChangedSinceOpened()) {
        Unproven changed{0, one.source->Where()};
        platform::LogFailure(platform::LogConcern::Join,
                             "a source changed since its copy, so its bytes in the output differ from it",
                             changed.changedSource);
        return changed;
    }
    platform::LogFailure(platform::LogConcern::Join, "a source's bytes did not read back from the output as written",
                         one.source->Where());
    return Unproven{};
}

void DeletionGroup::RemoveOrKeep(platform::JoinSource& source, std::int64_t at, std::int64_t length, Then then)
{
    // Either way the source is joined and the join goes on; the user hears
    // of what stayed when the join ends.
    switch (then) {
    case Then::LeaveForLater:
        return;
    case Then::KeepWrittenElsewhere:
        // Unwatched, nothing could tell whether it was written: it simply
        // could not be deleted.
        if (source.Watched())
            kept_.WrittenElsewhere(source.Where());
        else
            kept_.NotDeleted(source.Where());
        return;
    case Then::Remove: {
        // Once it went its name is the one it was renamed aside to.
        std::string path = source.Where();
        const platform::Expected<platform::JoinSource::Removal> removal = source.RemoveIfUnchanged(length);
        if (!removal)
            kept_.NotDeleted(source.Where(), removal.failure().error);
        else if (removal.value() == platform::JoinSource::Removal::Removed)
            gone_.push_back({std::move(path), at, length});
        else
            kept_.WrittenElsewhere(source.Where());
        for (const std::string& name : source.OtherNamesKept())
            kept_.NotDeleted(name);
        return;
    }
    }
}

DeletionGroup::Checked DeletionGroup::Check(int output, bool synced, int unsynced)
{
    Checked checked;
    for (std::size_t& settled = checked.settled; settled < checking_.size(); ++settled) {
        Waiting& one = checking_[settled];
        if (auto proven = OnTheMedium(one, output, synced, unsynced); !proven) {
            checked.unproven = proven.failure();
            break;
        }
        if (one.bytes != Bytes::Moved) {
            if (!output_.StillNamed()) {
                platform::LogFailure(platform::LogConcern::Join, "the output's name no longer names it; no source goes",
                                     output_.Path());
                break;
            }
            RemoveOrKeep(*one.source, one.at, one.length, one.then);
        }
        joined_();
    }
    return checked;
}

std::string DeletionGroup::Collect()
{
    if (!checked_.Pending())
        return {};
    const Checked checked = checked_.Get();
    std::string failure;
    if (checked.settled < checking_.size()) {
        // What is cut off stays in its source's file; an output that could
        // not be cut says so in the message.
        static_cast<void>(output_.CutBack(checking_[checked.settled].at));
        const Unproven& why = checked.unproven;
        if (!output_.StillNamed())
            failure = std::string(kAppendFailed) + "\n" + kOutputNameLost + "\n" + output_.Path();
        else if (!why.changedSource.empty())
            failure = std::string(kAppendFailed) + "\n" + kSourceChanged + "\n" + why.changedSource;
        else
            failure = WithCause(kAppendFailed, why.error, {output_.Path()});
    }
    Clear(checking_);
    return failure;
}

void DeletionGroup::Clear(std::vector<Waiting>& group)
{
    std::vector<std::unique_ptr<platform::JoinSource>> sources;
    sources.reserve(group.size());
    for (Waiting& one : group)
        sources.push_back(std::move(one.source));
    group.clear();
    closing_.Close(std::move(sources));
}

std::string DeletionGroup::Commit()
{
    if (waiting_.empty())
        return {};
    const platform::JoinOutput::StepOutcome flushed = output_.Sync();
    bool synced = flushed.has_value();
    const int unsynced = synced ? 0 : flushed.failure().cause.error;
    if (synced && !output_.StillNamed()) {
        platform::LogFailure(platform::LogConcern::Join, "the output's name no longer names it; no source goes",
                             output_.Path());
        synced = false;
    }
    // The group before is freed once this flush is done: freeing its
    // blocks goes through the filesystem's journal, which the flush would
    // otherwise wait for.
    if (std::string failure = Collect(); !failure.empty()) {
        Clear(waiting_);
        return failure;
    }
    if (synced)
        PrepareCheck();
    checking_ = std::move(waiting_);
    waiting_.clear();
    bytes_ = 0;
    inotified_ = 0;
    // Where no thread can be had, the check runs when the join asks for its
    // outcome.
    checked_ = platform::BackgroundTask<Checked>(
        [this, output = output_.Descriptor(), synced, unsynced] { return Check(output, synced, unsynced); });
    return {};
}

std::string DeletionGroup::Settle()
{
    std::string failure = Commit();
    return failure.empty() ? Collect() : failure;
}

}  // namespace rennox::core
