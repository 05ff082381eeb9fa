#include "platform/ClosingThreads.h"

namespace rennox::platform {

ClosingThreads::~ClosingThreads()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ClosingThreads::Close(std::vector<std::unique_ptr<JoinSource>> sources)
{
    if (sources.empty())
        return;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return handedOver_.empty(); });
        handedOver_ = std::move(sources);
        next_ = 0;
        closed_ = 0;
    }
    // Started with the first sources, so a join that deletes nothing has no
    // threads to pay for.
    if (threads_.empty()) {
        for (int i = 0; i < kThreads; ++i)
            threads_.emplace_back([this] { CloseEach(); });
    }
    changed_.notify_all();
}

void ClosingThreads::CloseEach()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || next_ < handedOver_.size(); });
        if (next_ >= handedOver_.size())
            return;
        std::unique_ptr<JoinSource> source = std::move(handedOver_[next_++]);
        lock.unlock();
        source.reset();
        lock.lock();
        // The batch counts as handed over until its last source is closed,
        // so that no more come meanwhile.
        if (++closed_ == handedOver_.size()) {
            handedOver_.clear();
            changed_.notify_all();
        }
    }
}

}  // namespace rennox::platform
