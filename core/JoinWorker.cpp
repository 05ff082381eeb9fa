#include "core/JoinWorker.h"

#include <algorithm>
#include <climits>

#include "core/DeletionGroup.h"
#include "core/JoinMessages.h"
#include "platform/JoinOutput.h"
#include "platform/JoinSource.h"

namespace rennox::core {

JoinWorker::JoinWorker(std::string output, std::vector<std::string> sources, const JoinPanel& panel)
    : output_(std::move(output)), sources_(std::move(sources)), panel_(panel)
{
}

const char* JoinWorker::Run(const std::function<void(int step)>& starting, const std::function<void()>& joined)
{
    platform::JoinOutput output(output_);
    DeletionGroup waiting(
        output, [this](platform::JoinSource& source, std::int64_t copied) { RemoveJoined(source, copied); },
        joined);
    for (std::size_t step = 0; step < sources_.size(); ++step) {
        starting(int(std::min<std::size_t>(step + 1, INT_MAX)));
        if (const char* failure = JoinSource(step, output, waiting, joined)) {
            // The sources before the failing one go all the same.
            const char* earlier = waiting.Settle();
            return earlier ? earlier : failure;
        }
    }
    return waiting.Settle();
}

const char* JoinWorker::JoinSource(std::size_t step, platform::JoinOutput& output, DeletionGroup& waiting,
                                   const std::function<void()>& joined)
{
    const std::string& name = sources_[step];
    auto source = std::make_unique<platform::JoinSource>(name);
    if (step == 0) {
        if (!source->IsOpen())
            return kCreateFailed;
        // A first source that is to go anyway may become the output itself:
        // its bytes never move.
        const bool removing = panel_.DeleteJoinedSources();
        const auto move = removing ? output.MoveIn(*source, name) : platform::MoveOutcome::Refused;
        if (move == platform::MoveOutcome::Moved) {
            waiting.Add(std::move(source), 0, output.Length(), DeletionGroup::Bytes::Moved);
            return waiting.Full() ? waiting.Commit() : nullptr;
        }
        if (!output.Replace(*source))
            return kCreateFailed;
        if (move == platform::MoveOutcome::FailedAfterTouching) {
            // The move gave up the source's watch, so nothing tells any more
            // whether somebody wrote it: it stays, but nobody is known to have
            // written it either.
            const char* failure = FinishSource(std::move(source), true, false, output, waiting, joined);
            if (failure == nullptr)
                kept_.NotDeleted(name);
            return failure;
        }
        return FinishSource(std::move(source), true, removing, output, waiting, joined);
    }
    if (!output.Open())
        return kAppendFailed;
    if (!source->IsOpen()) {
        output.Abandon();
        return kOpenFailed;
    }
    if (!output.Append(*source))
        return kAppendFailed;
    return FinishSource(std::move(source), false, panel_.DeleteJoinedSources(), output, waiting, joined);
}

const char* JoinWorker::FinishSource(std::unique_ptr<platform::JoinSource> source, bool first, bool removing,
                                     platform::JoinOutput& output, DeletionGroup& waiting,
                                     const std::function<void()>& joined)
{
    const char* const commitFailed = first ? kCreateFailed : kAppendFailed;
    // A source somebody may have written since its copy began stays, joined
    // as it was read; the join goes on.
    const bool written = removing && !source->Unchanged(output.LastCopied());
    if (!removing || written) {
        // Rows leave in list order: the waiting sources' first.
        if (const char* failure = waiting.Settle()) {
            output.Abandon();
            return failure;
        }
        if (!output.Commit(false))
            return commitFailed;
        if (written)
            Keep(*source, source->Watched() ? platform::JoinSource::Removal::Changed
                                            : platform::JoinSource::Removal::Failed);
        joined();
        return nullptr;
    }
    const std::int64_t at = output.Length();
    // A first source replaces an older output, which must not give way to
    // bytes that are not on the medium.
    if (first && !output.ReadBackReplacement(*source)) {
        output.Abandon();
        return kAppendFailed;
    }
    if (!output.Commit(first))
        return commitFailed;
    waiting.Add(std::move(source), at, output.LastCopied(),
                first ? DeletionGroup::Bytes::Proven : DeletionGroup::Bytes::Unproven);
    return waiting.Full() ? waiting.Commit() : nullptr;
}

void JoinWorker::RemoveJoined(platform::JoinSource& source, std::int64_t copied)
{
    Keep(source, source.RemoveIfUnchanged(copied));
}

void JoinWorker::Keep(const platform::JoinSource& source, platform::JoinSource::Removal removal)
{
    // Either way the source is joined and the join goes on; the user hears
    // of it when the join ends.
    switch (removal) {
    case platform::JoinSource::Removal::Removed:
        break;
    case platform::JoinSource::Removal::Changed:
        kept_.WrittenElsewhere(source.Path());
        break;
    case platform::JoinSource::Removal::Failed:
        kept_.NotDeleted(source.Path());
        break;
    }
}

}  // namespace rennox::core
