#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DeletionGroup.h"
#include "core/JoinPanel.h"
#include "core/KeptSources.h"
#include "platform/JoinSource.h"

namespace rennox::platform {
class JoinOutput;
}  // namespace rennox::platform

namespace rennox::core {

// The copying part of a join, run off the window's thread: it works from
// what the join took from the window when it started and touches files
// only, never the source list or the window.
class JoinWorker final {
public:
    // The output path and the sources' paths in list order.
    JoinWorker(std::string output, std::vector<std::string> sources, const JoinPanel& panel);
    JoinWorker(const JoinWorker&) = delete;
    JoinWorker& operator=(const JoinWorker&) = delete;

    // Writes the sources one after the other into the output. `starting`
    // hears the number of each step (from 1) before it begins, `joined`
    // after each source is in the output (and gone if it was to be
    // deleted), in list order. Sources of a join that deletes them wait in
    // a DeletionGroup, so their `joined` may come a few steps later, and
    // from the group's checking thread. Empty when every source is in;
    // otherwise the message that ends the join, and the output holds the
    // sources before the one that failed (a failure with the first leaves
    // an older output as it was); a group's failure is found while the
    // next group is copied, so that one's sources stay too. A join the
    // output's filesystem cannot take ends before its first step, nothing
    // written.
    std::string Run(const std::function<void(int step)>& starting, const std::function<void()>& joined);

    // The joined sources that were to be deleted and are not; read it once
    // Run has returned.
    const KeptSources& Kept() const { return kept_; }

private:
    void FindRepeatedFiles();
    // `removingFirst`: whether the first source is to go, as asked before
    // the join began.
    const char* JoinStep(std::size_t step, bool removingFirst, platform::JoinOutput& output, DeletionGroup& waiting,
                         const std::function<void()>& joined);
    const char* FinishStep(std::unique_ptr<platform::JoinSource> source, std::size_t step, bool removing,
                           platform::JoinOutput& output, DeletionGroup& waiting, const std::function<void()>& joined);

    std::string output_;
    std::vector<std::string> sources_;
    const JoinPanel& panel_;
    KeptSources kept_;
    platform::SourceFolders folders_;
    // For each row: whether a later row names the same file, and the other
    // paths by which earlier rows named it.
    std::vector<bool> repeatedLater_;
    std::vector<std::vector<std::string>> earlierNames_;
    // Digests of the output's bytes of sources written during their copy.
    std::unique_ptr<platform::ReadBack> digests_;
};

}  // namespace rennox::core
