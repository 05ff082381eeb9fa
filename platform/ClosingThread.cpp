#include "platform/ClosingThread.h"

namespace rennox::platform {

ClosingThread::~ClosingThread()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ClosingThread::Close(std::vector<std::unique_ptr<JoinSource>> sources)
{
    if (sources.empty())
        return;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return handedOver_.empty(); });
        handedOver_ = std::move(sources);
    }
    // Started with the first sources, so a join that deletes nothing has no
    // thread to pay for.
    if (!thread_.joinable())
        thread_ = std::thread([this] { CloseEach(); });
    changed_.notify_all();
}

void ClosingThread::CloseEach()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !handedOver_.empty(); });
        if (handedOver_.empty())
            return;
        // Still counted as handed over while they close, so that no more
        // come meanwhile.
        lock.unlock();
        for (std::unique_ptr<JoinSource>& source : handedOver_)
            source.reset();
        lock.lock();
        handedOver_.clear();
        changed_.notify_all();
    }
}

}  // namespace rennox::platform
