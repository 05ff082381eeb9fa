#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/join/KeptSources.h"
#include "platform/copy/ReadBack.h"
#include "platform/process/BackgroundTask.h"
#include "platform/process/Failure.h"
#include "platform/sources/ClosingThreads.h"

namespace rennox::platform {
class JoinOutput;
class JoinSource;
}  // namespace rennox::platform

namespace rennox::core {

// A joined source whose file went: the output holds its bytes from `at` on.
// Should the output lose its name before the join lets go of it, these
// bytes are nowhere else.
struct GoneSource {
    std::string path;
    std::int64_t at = 0;
    std::int64_t length = 0;
};

// How a join with deletion ticked lets a source go, in this order:
//  1. JoinWorker copies it and finds it unchanged since its opening (or
//     takes a digest of its bytes in the output, and it is to stay);
//  2. it waits here with the group of sources copied after the last flush;
//  3. the output and its folder are flushed once for the group, and the
//     output's name must still name it;
//  4. the output's range is dropped from the cache and read back from the
//     medium, compared with the source (or the digest);
//  5. the output's name must still name it;
//  6. the source is renamed aside, checked once more and unlinked, or kept
//     and named (JoinSource::RemoveIfUnchanged), and its row leaves;
//  7. it is closed on a closing thread, where its blocks are freed.
// A first source that replaces an older output is read back before the
// replacement instead (JoinOutput::ReadBackReplacement), and one moved into
// place skips 3 to 6 but for its row.
//
// Sources joined with deletion ticked, their bytes in the output but not yet
// known to be on the medium, waiting to go together. One flush of the
// output covers them all: a flush costs milliseconds on an SSD and tens of
// them on a hard disk, so one per source would make a join of many small
// files crawl. The group is bounded so that the sources' space comes free
// as the join goes on and their rows keep leaving the list.
//
// A flushed group is read back and deleted on a thread of its own while the
// join copies the next sources, so the disk reads the one back while it
// writes the other. Whatever a group's check finds, the join hears of it at
// its next Commit or Settle.
class DeletionGroup final {
public:
    static constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;
    static constexpr std::chrono::milliseconds kLongest{100};
    // Each source keeps its descriptor open while it waits, while it is
    // checked and until it is closed, and its folder's too where no source
    // before it shares that folder; with an eighth of what the process may
    // open for each of the three, the window keeps a quarter.
    static constexpr std::size_t kMostSources = 1000;
    // Sources that cannot be leased are watched through inotify, and a user
    // has only 128 instances by default; two groups are open at a time.
    static constexpr std::size_t kMostInotified = 16;
    static constexpr std::int64_t kWorthAskingForClones = std::int64_t{1} << 20;

    // What becomes of a source once its bytes are known to be on the medium.
    enum class Then {
        Remove,  // deleted, unless it changed meanwhile
        KeepWrittenElsewhere,  // kept: another program may have written it during its copy
        LeaveForLater,  // kept silently: a later row names the same file, which goes then
    };

    // `kept` records the sources that stay although they were to go, `gone`
    // those that went; `joined` hears of each source as it goes or stays, in
    // list order. All three are used on the checking thread.
    DeletionGroup(platform::JoinOutput& output, KeptSources& kept, std::vector<GoneSource>& gone,
                  std::function<void()> joined);
    DeletionGroup(const DeletionGroup&) = delete;
    DeletionGroup& operator=(const DeletionGroup&) = delete;
    // Waits for the check under way.
    ~DeletionGroup();

    // What the output holds of a waiting source.
    enum class Bytes {
        Moved,  // the source itself, renamed: nothing written, its name gone
        Proven,  // written, flushed and read back already
        Unproven,  // written, perhaps not yet on the medium
    };

    // A source whose `length` bytes the output holds from `at` on,
    // committed. Unproven bytes of a source that may have been written
    // since are proven against `digest`, taken of the output's range before
    // it left the cache, since the source no longer says what they should be.
    void Add(std::unique_ptr<platform::JoinSource> source, std::int64_t at, std::int64_t length, Bytes bytes, Then then,
             std::optional<platform::ReadBack::Digest> digest = std::nullopt);
    bool Full() const;

    // Flushes the output and its folder once for the waiting sources and
    // hands them over to be checked: each written source's bytes are read
    // back from the medium and compared with the source's (or the digest),
    // then the source goes or stays as its Then says. The first source
    // whose bytes are not proven so stays with every one after it, and the
    // output is cut back to where it began; so does everything from the
    // moment the output's name no longer names it. Empty, or the message
    // that ends the join: this group's flush failed, or an earlier group's
    // check. Then the waiting sources stay as well.
    std::string Commit();
    // Commits, and waits until every source handed over has gone or
    // stayed.
    std::string Settle();

private:
    struct Waiting {
        std::unique_ptr<platform::JoinSource> source;
        std::int64_t at = 0;
        std::int64_t length = 0;
        Bytes bytes = Bytes::Unproven;
        Then then = Then::Remove;
        std::optional<platform::ReadBack::Digest> digest;
    };

    // Why a source's bytes are not proven on the medium: the system error
    // behind it, if any, or the source that changed since its copy, whose
    // bytes could not read back for that.
    struct Unproven {
        int error = 0;
        std::string changedSource;
    };
    // How far a group's check got: how many of it, from the first, went or
    // stayed as they should, and why the next did not, where it was for
    // its bytes.
    struct Checked {
        std::size_t settled = 0;
        Unproven unproven;
    };

    // Marks the clones up to the first copied source as proven, and makes
    // the rest read back from the medium; before anything more is written,
    // so that no page of theirs stays cached.
    void PrepareCheck();
    // `unsynced` is the flush's error, where it failed.
    platform::Expected<void, Unproven> OnTheMedium(const Waiting& one, int output, bool synced, int unsynced);
    void RemoveOrKeep(platform::JoinSource& source, std::int64_t at, std::int64_t length, Then then);
    Checked Check(int output, bool synced, int unsynced);
    // Waits for the check under way: empty, or the message that ends the
    // join, the output cut back.
    std::string Collect();
    void Clear(std::vector<Waiting>& group);

    platform::JoinOutput& output_;
    KeptSources& kept_;
    std::vector<GoneSource>& gone_;
    const std::function<void()> joined_;
    std::vector<Waiting> waiting_;
    std::int64_t bytes_ = 0;
    std::size_t inotified_ = 0;
    const std::size_t mostSources_;
    std::chrono::steady_clock::time_point started_;
    platform::ReadBack readBack_;
    platform::ClosingThreads closing_;
    std::vector<Waiting> checking_;
    platform::BackgroundTask<Checked> checked_;
};

}  // namespace rennox::core
