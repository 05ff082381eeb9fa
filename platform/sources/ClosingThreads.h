#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/process/BackgroundTask.h"
#include "platform/sources/JoinSource.h"

namespace rennox::platform {

// Closes joined sources away from the join. The last close of a deleted
// file is where the filesystem frees its blocks, which for a large file
// takes a good part of what writing it took; meanwhile the join goes on.
// Mounted with discard, each close also waits for the disk to take the
// discard, so two threads close side by side. Everything handed over is
// closed by the time this object is gone.
class ClosingThreads final {
public:
    ClosingThreads() = default;
    ClosingThreads(const ClosingThreads&) = delete;
    ClosingThreads& operator=(const ClosingThreads&) = delete;

    // Waits until the sources handed over before are closed: their
    // descriptors count against the process's limit until then. Where no
    // thread can be had, closes those here instead.
    void Close(std::vector<std::unique_ptr<JoinSource>> sources);

private:
    static constexpr int kThreads = 2;

    void CloseEach();

    std::vector<std::unique_ptr<JoinSource>> handedOver_;
    std::atomic<std::size_t> next_ = 0;  // the next of them to close
    // Last, so that its threads end before the sources go: those that no
    // thread closed close then.
    std::array<BackgroundTask<void>, kThreads> closers_;
};

}  // namespace rennox::platform
