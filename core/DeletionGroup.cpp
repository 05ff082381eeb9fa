#include "core/DeletionGroup.h"

#include <algorithm>

#include "core/JoinMessages.h"
#include "platform/FileDescriptor.h"
#include "platform/JoinOutput.h"
#include "platform/JoinSource.h"

namespace rennox::core {

DeletionGroup::DeletionGroup(platform::JoinOutput& output)
    : output_(output), mostSources_(std::min(kMostSources, platform::DescriptorLimit() / 8))
{
}

DeletionGroup::~DeletionGroup()
{
    // The last group's sources close here while the closing thread finishes
    // with the earlier ones.
    deleted_.clear();
}

void DeletionGroup::Add(std::unique_ptr<platform::JoinSource> source, std::int64_t at, std::int64_t length,
                        bool moved)
{
    if (waiting_.empty())
        started_ = std::chrono::steady_clock::now();
    bytes_ += moved ? 0 : length;
    inotified_ += source->WatchUsesInotify() ? 1 : 0;
    waiting_.push_back({std::move(source), at, length, moved});
}

bool DeletionGroup::Full() const
{
    return bytes_ >= kMostBytes || waiting_.size() >= mostSources_ || inotified_ >= kMostInotified
           || (!waiting_.empty() && std::chrono::steady_clock::now() - started_ >= kLongest);
}

std::size_t DeletionGroup::Stored(bool synced)
{
    const int output = output_.Descriptor();
    bool forgotten = false;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Waiting& one = waiting_[i];
        if (one.moved)
            continue;
        const int source = one.source->Descriptor();
        if (!synced)
            return i;
        // A clone shares the source's blocks: nothing was written. Small
        // sources are not worth asking about; their bytes read back at once.
        if (one.length >= kWorthAskingForClones
            && platform::SharesSourceBlocks(output, one.at, source, one.length))
            continue;
        if (!forgotten) {
            readBack_.ForgetCached(output, one.at, waiting_.back().at + waiting_.back().length - one.at);
            forgotten = true;
        }
        // A source written since its copy stays, joined as it was read: its
        // bytes no longer say what the output should hold.
        if (readBack_.Compare(output, one.at, source, one.length) != platform::ReadBack::Result::Same
            && one.source->Unchanged(one.length))
            return i;
    }
    return waiting_.size();
}

const char* DeletionGroup::Commit(const Remove& remove, const std::function<void()>& joined)
{
    if (waiting_.empty())
        return nullptr;
    const char* failure = nullptr;
    const bool synced = output_.Sync();
    // The last group's sources are freed while this one is read back:
    // freeing their blocks goes through the filesystem's journal, which the
    // flush would otherwise wait for.
    closing_.Close(std::move(deleted_));
    deleted_.clear();
    const std::size_t stored = Stored(synced);
    std::size_t gone = 0;
    for (; gone < stored; ++gone) {
        Waiting& one = waiting_[gone];
        if (!one.moved && (failure = remove(*one.source, one.length)) != nullptr)
            break;
        joined();
    }
    if (gone < waiting_.size()) {
        // What is cut off stays in its source's file.
        output_.CutBack(waiting_[gone].at);
        if (!failure)
            failure = kAppendFailed;
    }
    for (Waiting& one : waiting_)
        deleted_.push_back(std::move(one.source));
    waiting_.clear();
    bytes_ = 0;
    inotified_ = 0;
    return failure;
}

}  // namespace rennox::core
