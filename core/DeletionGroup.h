#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ClosingThread.h"
#include "platform/ReadBack.h"

namespace rennox::platform {
class JoinOutput;
class JoinSource;
}  // namespace rennox::platform

namespace rennox::core {

// Sources joined with deletion ticked, their bytes in the output but not yet
// known to be on the medium, waiting to go together. One flush of the
// output covers them all: a flush costs milliseconds on an SSD and tens of
// them on a hard disk, so one per source would make a join of many small
// files crawl. The group is bounded so that the sources' space comes free
// as the join goes on and their rows keep leaving the list.
class DeletionGroup final {
public:
    static constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;
    static constexpr std::chrono::milliseconds kLongest{100};
    // Each waiting source keeps its descriptor and its watch open, and so
    // does each of the last group's until it is closed, which may take
    // another group's time; an eighth of what the process may open for each
    // leaves the window plenty.
    static constexpr std::size_t kMostSources = 1000;
    // Sources that cannot be leased are watched through inotify, and a user
    // has only 128 instances by default.
    static constexpr std::size_t kMostInotified = 32;
    static constexpr std::int64_t kWorthAskingForClones = std::int64_t{1} << 20;

    explicit DeletionGroup(platform::JoinOutput& output);
    DeletionGroup(const DeletionGroup&) = delete;
    DeletionGroup& operator=(const DeletionGroup&) = delete;
    ~DeletionGroup();

    // A source whose `length` bytes the output holds from `at` on, committed
    // but perhaps not yet on the medium. A moved source is the output's own
    // beginning: nothing of it was written, and its name is gone already.
    void Add(std::unique_ptr<platform::JoinSource> source, std::int64_t at, std::int64_t length, bool moved);
    bool Full() const;

    // Deletes a source whose bytes are on the medium: null when it went (or
    // may stay without ending the join), otherwise the message that ends it.
    using Remove = std::function<const char*(platform::JoinSource& source, std::int64_t length)>;

    // Flushes the output and its folder once, reads every written source's
    // bytes back from the medium and compares them with the source's, then
    // deletes the sources in list order, telling `joined` after each. The
    // first source whose bytes do not read back, or whose `remove` ends the
    // join, stays with every one after it, and the output is cut back to
    // where it began. A source written since its copy is not compared (it
    // no longer holds what was read) and `remove` keeps it. Null when every source went; otherwise the message that ends
    // the join. The group is empty afterwards either way.
    const char* Commit(const Remove& remove, const std::function<void()>& joined);

private:
    struct Waiting {
        std::unique_ptr<platform::JoinSource> source;
        std::int64_t at = 0;
        std::int64_t length = 0;
        bool moved = false;
    };

    // How many of the waiting sources, from the first, are on the medium.
    std::size_t Stored(bool synced);

    platform::JoinOutput& output_;
    std::vector<Waiting> waiting_;
    std::int64_t bytes_ = 0;
    std::size_t inotified_ = 0;
    const std::size_t mostSources_;
    std::chrono::steady_clock::time_point started_;
    platform::ReadBack readBack_;
    // The sources of the last group, open until the next flush is done.
    std::vector<std::unique_ptr<platform::JoinSource>> deleted_;
    platform::ClosingThread closing_;
};

}  // namespace rennox::core
