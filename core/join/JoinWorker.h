#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/checksums/Par2Gaps.h"
#include "core/checksums/Par2Repairs.h"
#include "core/checksums/SourceChecks.h"
#include "core/join/DeletionGroup.h"
#include "core/join/KeptSources.h"
#include "platform/copy/ReadBack.h"
#include "platform/files/FileIdentity.h"
#include "platform/output/JoinOutput.h"
#include "platform/process/Failure.h"
#include "platform/sources/JoinSource.h"

namespace rennox::core {

// The copying part of a join, run off the window's thread: it works from
// what the join took from the window when it started and touches files
// only, never the source list or the window.
class JoinWorker final {
public:
    // The output path, the sources' paths in list order, and whether each
    // source's file goes once its bytes are in the output.
    // `recreate`: the parts missing from the list that the user chose to
    // have rebuilt from PAR 2.0 recovery data (see OfferPar2Rebuild).
    JoinWorker(std::string output, std::vector<std::string> sources, bool removing,
               std::vector<MissingPart> recreate = {});
    JoinWorker(const JoinWorker&) = delete;
    JoinWorker& operator=(const JoinWorker&) = delete;

    // Writes the sources one after the other into the output. `starting`
    // hears the number of each step (from 1) before it begins, `joined`
    // after each source is in the output (and gone if it was to be
    // deleted), in list order. Sources of a join that deletes them wait in
    // a DeletionGroup, so their `joined` may come a few steps later, and
    // from the group's checking thread; those held for the checksums'
    // proof (below) hear it once the verdict is in. Empty when every
    // source is in; otherwise the message that ends the join, and the output
    // holds the sources before the one that failed (a failure with the first
    // leaves an older output as it was), unless it could not be cut back,
    // which the message then says; a group's failure is found while
    // the next group is copied, so that one's sources stay too. A join the
    // output's filesystem cannot take ends before its first step, nothing
    // written.
    //
    // Where a checksum file or a PAR 2.0 set applies (see PlanChecksums),
    // the bytes each source's copy puts in the output are hashed as they
    // arrive, and a whole that does not match, or whose sources may have
    // been written during their copy, ends the join with every source in. Where some
    // source has a checksum of its own, the output takes its name only once
    // every source is in and matched: one that does not match, or any other
    // failure, ends the join with nothing at the output's name (an older
    // file there as it was) and every row and file where it was, the
    // message saying so; one whose length already contradicts its checksum
    // file ends it before the first byte. Where a checksum of the whole or
    // of a source applies, a join that deletes its sources holds every one,
    // file and row, until the verdict: they go once it is a match, as they
    // would have without the checksums; where it is not, their rows leave
    // and their files stay, the message saying that none was deleted.
    //
    // Only the file the output's name named when the join began is ever
    // replaced; should the output lose its name before the join lets go of
    // it, the sources deleted into it are written back (see Restored). A
    // match is said only of an output nobody wrote since the join last did.
    //
    // `written` hears the output's length as it grows, also within a large
    // source's copy, from the copying thread.
    //
    // A join that fits only into room the user may not be allowed to fill
    // is put to `ask` before its first byte: false ends it there, nothing
    // written and nothing to say (see Declined).
    //
    // Where a PAR 2.0 set of the parts finds some of a part's slices
    // damaged and its recovery slices, as far as the join has come, could
    // rebuild every slice found so, the join goes on past it, the output
    // without its name; so it does where the whole's set finds slices
    // damaged, and for the parts to recreate, whose places in the output
    // stay empty meanwhile. Once every source is in, those slices are
    // rebuilt into the output from its other bytes and the recovery data,
    // `rebuilding` hearing the parts' names and how far it got, in
    // hundredths, from the rebuild's threads; each file rebuilt is read
    // back against its MD5 before the output takes its name. A part
    // rebuilt stays, its file as it was, even with deletion ticked; the
    // message saying the output matched names it (see Rebuilt).
    using Rebuilding = std::function<void(const std::string& parts, int hundredths)>;
    std::string Run(const std::function<void(int step)>& starting, const std::function<void()>& joined,
                    const std::function<void(std::int64_t written)>& written,
                    const std::function<bool(const std::string& question)>& ask, const Rebuilding& rebuilding = {});

    // Once Run has returned: whether the user answered `ask` with "いいえ".
    bool Declined() const { return declined_; }

    // The joined sources that were to be deleted and are not; read it once
    // Run has returned.
    const KeptSources& Kept() const { return kept_; }
    // Once Run has returned: the message saying the whole, or every source
    // that had a checksum of its own, matched it; or empty.
    const std::string& Proof() const { return proof_; }
    // Once Run has returned: where PAR 2.0 recovery data mended the output,
    // the first line of the message saying so; else empty.
    const std::string& Rebuilt() const { return rebuilt_; }
    // Once Run has returned: where every source is in the output but the
    // checksums do not vouch for it, the first line of the message saying
    // why; else empty.
    const std::string& Unvouched() const { return unvouched_; }
    // Once Run has returned: the message naming the checksum files that
    // could not be used, or empty.
    std::string IgnoredChecksums() const { return checks_ ? checks_->Ignored() : std::string(); }
    // Once Run has returned: where the output lost its name while it held
    // the only bytes of sources already deleted, the message saying where
    // those sources were written back to; else empty.
    const std::string& Restored() const { return restored_; }

private:
    void FindRepeatedFiles();
    std::string JoinAll(platform::JoinOutput& output, const std::function<void(int step)>& starting,
                        const std::function<void()>& joined, const std::function<bool(const std::string&)>& ask);
    // The message for a step of the output's that failed: `message`, then
    // why; `source` is the path of the source under way.
    static std::string OutputFailed(const char* message, const platform::JoinOutput::StepFailure& failure,
                                    const platform::JoinOutput& output, const std::string& source);
    // Writes the gone sources back from the output, which lost its name.
    void RestoreGone(platform::JoinOutput& output);
    std::string JoinStep(std::size_t step, platform::JoinOutput& output, DeletionGroup& waiting,
                         const std::function<void()>& joined);
    // Which set describes each part to recreate, from the join's own reading
    // of the PAR 2.0 files: none for a stretch of the whole's.
    std::string FindRecreated(std::vector<std::optional<Par2Target>>& targets) const;
    // A part to recreate: the output grows by its length, to be rebuilt
    // once every source is in.
    std::string LeaveRoom(const MissingPart& part, const std::optional<Par2Target>& target,
                          platform::JoinOutput& output);
    // Once every source is in: rebuilds what PAR 2.0 recovery data is to
    // mend, and checks the output's bytes again; empty, or the message
    // that ends the join.
    std::string RebuildDamaged(platform::JoinOutput& output);
    // After a source's copy: its own checksum's verdict, then its bytes go
    // into the output as a source that stays or as one that is to go.
    std::string FinishStep(std::unique_ptr<platform::JoinSource> source, std::size_t step, bool removing,
                           platform::JoinOutput& output, DeletionGroup& waiting, const std::function<void()>& joined);
    // The source stays: its bytes are committed once the waiting sources'
    // rows have left, and its row leaves now, or is held until the output's
    // name or the whole's proof.
    std::string CommitKept(platform::JoinSource& source, std::size_t step, platform::JoinOutput& output,
                           DeletionGroup& waiting, const std::function<void()>& joined);
    // The source is to go: its bytes are committed, and it waits in the
    // group until they are proven on the medium.
    std::string CommitForDeletion(std::unique_ptr<platform::JoinSource> source, std::size_t step,
                                  platform::JoinOutput& output, DeletionGroup& waiting);
    // Where the source may have been written since its copy began, a digest
    // of its bytes in the output from `at` on, which then stand for
    // themselves; nothing where the source still says what they should be.
    platform::Expected<std::optional<platform::ReadBack::Digest>>
    DigestIfRewritten(platform::JoinSource& source, platform::JoinOutput& output, std::int64_t at);
    // Empty where the first source's copy may replace an older output, its
    // bytes read back from the medium; else the message that ends the join.
    std::string ProveReplacement(const platform::JoinSource& source,
                                 const std::optional<platform::ReadBack::Digest>& digest, platform::JoinOutput& output,
                                 std::size_t step);
    // Empty when the step's source matches its own checksum or has none;
    // else the message that ends the join, `unread` when `read`, the file its
    // bytes were read from, could not be.
    // One that differs from its PAR 2.0 set in slices the recovery data
    // could rebuild is to be rebuilt instead, and passes.
    std::string CheckPart(std::size_t step, const char* unread, const std::string& read);
    // A digest of the output's bytes from `at` on, as they are now.
    platform::Expected<platform::ReadBack::Digest> OutputDigest(platform::JoinOutput& output, std::int64_t at,
                                                                std::int64_t length);
    // The message for a join that stopped before every source was in:
    // `failure`, and what became of the output and the sources.
    std::string Stopped(std::string failure, const platform::JoinOutput& output, const std::function<void()>& joined);
    // After every source is in: the whole's verdict, then the held sources'
    // rows and files.
    std::string Conclude(platform::JoinOutput& output, const std::function<void()>& joined);
    // The rows of the held sources leave, their files staying; `failure`
    // ends the join and says so, and that none was deleted where they were
    // to go.
    std::string ReleaseHeld(std::string failure, const std::function<void()>& joined);
    // Deletes the held sources as a join that deletes them would have.
    std::string RemoveHeld(platform::JoinOutput& output, const std::function<void()>& joined);

    std::string output_;
    std::vector<std::string> sources_;
    const bool removing_;
    std::vector<MissingPart> recreate_;
    // The set of the parts that describes each part to recreate, from the
    // join's own reading; none where the whole's set is to fill its place.
    std::vector<std::optional<Par2Target>> recreatedSets_;
    KeptSources kept_;
    std::vector<GoneSource> gone_;
    std::string restored_;
    platform::SourceFolders folders_;
    // For each row: whether a later row names the same file, and the other
    // paths by which earlier rows named it.
    std::vector<bool> repeatedLater_;
    std::vector<std::vector<std::string>> earlierNames_;
    // Digests of the output's bytes of sources written during their copy.
    std::unique_ptr<platform::ReadBack> digests_;
    std::unique_ptr<SourceChecks> checks_;
    std::unique_ptr<Par2Repairs> repairs_;
    Rebuilding rebuilding_;
    // What the rebuild mended, to head the verdict: empty where nothing.
    std::string rebuiltHead_;
    std::string rebuilt_;
    // The output takes its name only once every source is in, some having
    // checksums of their own.
    bool nameless_ = false;
    // The join deletes its sources, but only once the whole, or every
    // source with a checksum of its own, has matched.
    bool holding_ = false;
    // A source joined while its row, and its deletion, wait for the output's
    // name or the whole's proof.
    struct Held {
        std::int64_t at = 0;
        std::int64_t length = 0;
        platform::FileIdentity opened;
        // Nobody wrote it during its copy.
        bool unchanged = false;
        // Some of its bytes in the output were rebuilt: its file is not
        // what the output holds, and stays.
        bool rebuilt = false;
    };
    std::vector<Held> held_;
    std::string proof_;
    std::string unvouched_;
    bool declined_ = false;
};

}  // namespace rennox::core
