#include "platform/sources/ClosingThreads.h"

namespace rennox::platform {

void ClosingThreads::Close(std::vector<std::unique_ptr<JoinSource>> sources)
{
    // A join that deletes nothing has no threads to pay for.
    if (sources.empty())
        return;
    for (BackgroundTask<void>& closer : closers_)
        closer.Wait();
    handedOver_ = std::move(sources);
    next_ = 0;
    for (BackgroundTask<void>& closer : closers_)
        closer = BackgroundTask<void>([this] { CloseEach(); });
}

void ClosingThreads::CloseEach()
{
    for (std::size_t at = next_++; at < handedOver_.size(); at = next_++)
        handedOver_[at].reset();
}

}  // namespace rennox::platform
