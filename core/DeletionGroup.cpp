#include "core/DeletionGroup.h"

#include <algorithm>

#include "core/JoinMessages.h"
#include "platform/FileDescriptor.h"
#include "platform/JoinOutput.h"
#include "platform/JoinSource.h"

namespace rennox::core {

DeletionGroup::DeletionGroup(platform::JoinOutput& output, Remove remove, std::function<void()> joined)
    : output_(output), remove_(std::move(remove)), joined_(std::move(joined)),
      mostSources_(std::min(kMostSources, platform::DescriptorLimit() / 8))
{
}

DeletionGroup::~DeletionGroup()
{
    if (checked_.valid())
        checked_.wait();
}

void DeletionGroup::Add(std::unique_ptr<platform::JoinSource> source, std::int64_t at, std::int64_t length,
                        Bytes bytes)
{
    if (waiting_.empty())
        started_ = std::chrono::steady_clock::now();
    bytes_ += bytes == Bytes::Unproven ? length : 0;
    inotified_ += source->WatchUsesInotify() ? 1 : 0;
    waiting_.push_back({std::move(source), at, length, bytes});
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
        const bool cloned = one.length >= kWorthAskingForClones
                            && platform::SharesSourceBlocks(output, one.at, one.source->Descriptor(), one.length);
        if (cloned) {
            one.bytes = Bytes::Proven;
            continue;
        }
        readBack_.ForgetCached(output, one.at, waiting_.back().at + waiting_.back().length - one.at);
        return;
    }
}

std::size_t DeletionGroup::Check(int output, bool synced)
{
    std::size_t gone = 0;
    for (; gone < checking_.size(); ++gone) {
        Waiting& one = checking_[gone];
        // Unproven bytes end the group where the flush failed or they do not
        // read back; but a source written since its copy just stays, joined
        // as it was read, since its bytes no longer say what the output
        // should hold.
        if (one.bytes == Bytes::Unproven
            && (!synced
                || (readBack_.Compare(output, one.at, one.source->Descriptor(), one.length)
                        != platform::ReadBack::Result::Same
                    && one.source->Unchanged(one.length))))
            break;
        if (one.bytes != Bytes::Moved)
            remove_(*one.source, one.length);
        joined_();
    }
    return gone;
}

const char* DeletionGroup::Collect()
{
    if (!checked_.valid())
        return nullptr;
    const std::size_t gone = checked_.get();
    const char* failure = nullptr;
    if (gone < checking_.size()) {
        // What is cut off stays in its source's file.
        output_.CutBack(checking_[gone].at);
        failure = kAppendFailed;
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

const char* DeletionGroup::Commit()
{
    if (waiting_.empty())
        return nullptr;
    const bool synced = output_.Sync();
    // The group before is freed once this flush is done: freeing its
    // blocks goes through the filesystem's journal, which the flush would
    // otherwise wait for.
    if (const char* failure = Collect()) {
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
    checked_ = std::async(std::launch::async | std::launch::deferred,
                          [this, output = output_.Descriptor(), synced] { return Check(output, synced); });
    return nullptr;
}

const char* DeletionGroup::Settle()
{
    const char* failure = Commit();
    return failure ? failure : Collect();
}

}  // namespace rennox::core
