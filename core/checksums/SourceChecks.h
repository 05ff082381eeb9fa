#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/checksums/ChecksumPlan.h"
#include "platform/checksums/Digester.h"
#include "platform/copy/CopyHashing.h"
#include "platform/copy/FileCopy.h"
#include "platform/par2/Par2FileCheck.h"
#include "platform/process/Failure.h"

namespace rennox::platform {
class JoinSource;
}  // namespace rennox::platform

namespace rennox::core {

// The checksums of one join, taken of the bytes each source's copy puts in
// the output, read back while the copy goes on: the source's own, and the
// running one of the whole, from checksum files and PAR 2.0 files alike. What they say is true of the output whatever
// another program does to a source meanwhile; a source that may have been
// written during its copy still voids the proof, since the output then
// holds what nobody can tell it was meant to. Steps come in list order, each
// Begin followed by its End.
class SourceChecks final {
public:
    explicit SourceChecks(ChecksumPlan plan);
    SourceChecks(const SourceChecks&) = delete;
    SourceChecks& operator=(const SourceChecks&) = delete;
    ~SourceChecks();

    // Whether the whole has a checksum, which nothing may be deleted before.
    bool ProvesWhole() const { return plan_.whole || plan_.par2.whole; }
    // Whether some source has a checksum of its own, which the output may
    // not take its name before, nor anything be deleted.
    bool ProvesParts() const;
    // The first row whose file is not as long as its own checksum file
    // says: known not to match before a byte of it is read. None where
    // every length given agrees.
    std::optional<std::size_t> WrongLength(const std::vector<std::string>& sources) const;

    // Gets ready to hash the step's source for whatever is to be checked.
    void Begin(std::size_t step, const platform::JoinSource& source);
    // Where the copy of the step's source tells how far it got, so that its
    // bytes are hashed as they arrive; null where nothing is to be hashed.
    platform::CopyProgress* Copying();
    // Instead of a copy, the source becomes the output itself: its bytes
    // are hashed where they are.
    void InPlace(const platform::JoinSource& source);
    enum class Outcome {
        Matches,  // or the source has no checksum of its own
        Differs,
    };
    // Waits for the hashing of the step begun last; asked again, answers
    // the same. Its failure: the bytes copied could not all be read back.
    platform::Expected<Outcome> End();
    // Whether the step begun last has anything hashed, which Joined then
    // wants to hear of.
    bool Hashed() const { return hashed_; }
    // Where the step begun last differs from its PAR 2.0 set's description
    // only in some of its slices, its length as described: which ones, for
    // a rebuild; else null.
    const platform::Par2FileVerdict* Par2PartDamage() const;
    // The step begun last is to be rebuilt in the output: its source's
    // match is no longer what counts, the rebuilt bytes' is (see Rechecked).
    void Rebuilding() { rebuilt_.push_back(step_); }
    // In place of a source's copy, `length` bytes of a part to be rebuilt
    // go into the whole's checksums as the zeros the output holds there.
    [[nodiscard]] bool Hole(std::int64_t length);
    // Once every source is in: where the whole's PAR 2.0 set finds slices
    // of it that differ, the whole being as long as described, which ones;
    // else null.
    const platform::Par2FileVerdict* Par2WholeDamage();
    // The output's bytes after a rebuild wrote into them, read from
    // `output`, `length` in all: the whole's checksums taken again, and
    // those of each row rebuilt, whose stretch of the output `stretches`
    // gives in the order they were rebuilt. Those rows count as matched, as
    // the rebuild read their PAR 2.0 descriptions back itself; the rows
    // whose checksums of their own still differ are the answer.
    platform::Expected<std::vector<std::size_t>>
    Rechecked(int output, std::int64_t length, const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches);
    // The rows rebuilt, in order.
    const std::vector<std::size_t>& Rebuilt() const { return rebuilt_; }
    // What the PAR 2.0 files beside the parts describe.
    const Par2Proofs& Par2() const { return plan_.par2; }
    // The message that ends the join at the step begun last, whose source,
    // at `path`, differs from its own checksum: for a PAR 2.0 set's, how
    // many of its slices differ and whether the recovery slices found could
    // rebuild them.
    // `wrong` is the slices its set lacks in all, where more than one
    // file's count against its recovery slices.
    std::string PartMismatch(const std::string& path, std::optional<std::uint64_t> wrong = std::nullopt) const;
    // The step's bytes stay in the output: `untouched` when nobody can have
    // written its source, named `path`, since it was opened. A part's match
    // counts only then.
    void Joined(bool untouched, const std::string& path);

    // The message that ends a join whose every source is in: whether the
    // whole matched; without a checksum of the whole, that the sources which
    // had their own matched it; where a checked source may have been written
    // during its copy and nothing differed, which sources those were, and
    // `matches` is false. Empty where nothing was checked.
    std::string Verdict(bool& matches);
    // The message naming the checksum files left unused, or empty.
    std::string Ignored() const;

private:
    // The step begun last, read in full: its own digest against its
    // checksum's, and with the last step, the whole's finished.
    platform::Expected<Outcome> Compared();
    // The whole's checksums finished, once every byte is in.
    void FinishWhole();
    void CountMatchedPart(const ChecksumTarget& own);
    std::string PartsVerdict() const;
    std::string RewrittenVerdict() const;
    // The whole's mismatches, each its message; empty where it matched.
    std::string WholeDiffers() const;
    std::string WholeMatches() const;
    // How many of a described file's slices differ against the recovery
    // slices its set has, and what they could do.
    std::string Par2Damage(const Par2Target& target, std::uint64_t damaged) const;

    ChecksumPlan plan_;
    std::unique_ptr<platform::Digester> whole_;
    std::optional<std::vector<unsigned char>> wholeDigest_;  // once the last step is read
    std::unique_ptr<platform::Digester> part_;
    std::unique_ptr<platform::CopyHashing> hashing_;
    std::size_t step_ = 0;
    bool hashed_ = false;
    std::optional<platform::Expected<Outcome>> outcome_;
    std::unique_ptr<platform::Par2FileCheck> par2Whole_;
    std::optional<platform::Par2FileVerdict> par2WholeVerdict_;  // once the last step is read
    bool wholeFinished_ = false;
    // The steps rebuilt in the output, in order.
    std::vector<std::size_t> rebuilt_;
    std::unique_ptr<platform::Par2FileCheck> par2Part_;
    // Why the step begun last differs: its checksum file's checksum, or
    // its PAR 2.0 set's, and then the set's verdict.
    bool ownDiffers_ = false;
    std::optional<platform::Par2FileVerdict> par2PartDiffers_;
    // The sources that matched checksums of their own, and what vouched
    // for them, in the order first met.
    std::size_t partsMatched_ = 0;
    std::vector<platform::HashAlgorithm> partAlgorithms_;
    std::vector<std::string> partFiles_;
    std::size_t par2PartsMatched_ = 0;
    std::vector<std::string> par2PartFiles_;
    // The checked sources somebody may have written during their copy.
    std::vector<std::string> rewritten_;
};

}  // namespace rennox::core
