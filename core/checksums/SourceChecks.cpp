/*
 * Hashes the bytes of a join step by step and turns the digests into outcomes and user messages.
 * For a step, Begin gathers the sinks that need its bytes, Copying or InPlace tells the hashing
 * how far they can be read, End waits and compares the part, and Joined counts the match. The
 * digests of the whole run on across the steps until Par2WholeDamage or Verdict first asks for
 * them. After a rebuild, Rechecked takes them anew from the output, so it has to come before
 * Verdict. The part's state belongs to the step begun last, and the next Begin clears it.
 */
#include "core/checksums/SourceChecks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/messages/PathListMessage.h"
#include "core/messages/Texts.h"
#include "platform/files/FileIdentity.h"
#include "platform/process/Log.h"
#include "platform/sources/JoinSource.h"

namespace rennox::core {

// The digests of the whole are made once here and live across the steps, while Begin makes the
// part's afresh. They read plan_, as the parameter has been moved from.
SourceChecks::SourceChecks(ChecksumPlan plan) : plan_(std::move(plan))
{
    if (plan_.whole)
        whole_ = std::make_unique<platform::Digester>(plan_.whole->algorithm);
    if (const std::optional<Par2Target>& whole = plan_.par2.whole)
        par2Whole_ = std::make_unique<platform::Par2FileCheck>(
            plan_.par2.File(*whole), plan_.par2.Set(*whole).sliceSize, platform::Par2SliceCheck::Crc32);
}

SourceChecks::~SourceChecks() = default;

bool SourceChecks::ProvesParts() const
{
    return !plan_.par2.parts.empty()
           || std::any_of(plan_.parts.begin(), plan_.parts.end(),
                          [](const std::optional<ChecksumTarget>& own) { return own.has_value(); });
}

std::optional<std::size_t> SourceChecks::WrongLength(const std::vector<std::string>& sources) const
{
    // Bounded by both lists, so a row without a partner in the other is passed over. Only checksum
    // files' lengths are compared here; a PAR 2.0 description's length shows in its verdict after
    // hashing.
    for (std::size_t row = 0; row < plan_.parts.size() && row < sources.size(); ++row) {
        const std::optional<ChecksumTarget>& own = plan_.parts[row];
        if (!own || !own->size)
            continue;
        // One that cannot be looked at now fails as it is opened, and says why.
        const auto file = platform::IdentityOf(sources[row]);
        if (file && file->size != *own->size) {
            platform::LogFailure(platform::LogConcern::Checksums, "a source's length differs from its checksum file's",
                                 sources[row]);
            return row;
        }
    }
    return std::nullopt;
}

// Leaves End one of three states: Differs already known from the length, Matches because nothing
// wants the bytes, or no outcome yet and hashing_ set to deliver one.
void SourceChecks::Begin(std::size_t step, const platform::JoinSource& source)
{
    // An earlier step's hashing, if nobody waited for it, stops before the
    // digester it feeds goes.
    hashing_.reset();
    // What the last step found has to go, or PartMismatch and Par2PartDamage would report it
    // against this step's row.
    step_ = step;
    hashed_ = false;
    outcome_.reset();
    part_.reset();
    par2Part_.reset();
    ownDiffers_ = false;
    par2PartDiffers_.reset();
    const std::optional<ChecksumTarget>* own = step < plan_.parts.size() ? &plan_.parts[step] : nullptr;
    if (own && *own && (*own)->size && *(*own)->size != source.Length()) {
        // The wrong length says enough; the whole is no longer worth reading
        // for, since the join ends here.
        platform::LogFailure(platform::LogConcern::Checksums, "a source's length differs from its checksum file's",
                             source.Where());
        // hashed_ stays false on this path, so Joined would neither count the source nor list it
        // as rewritten.
        ownDiffers_ = true;
        outcome_ = Outcome::Differs;
        return;
    }
    // One reading of the source serves every check: the sinks of the whole and of the part, from
    // checksum files and PAR 2.0 sets, all get the same bytes.
    std::vector<platform::ByteSink*> sinks;
    if (whole_)
        sinks.push_back(whole_.get());
    if (par2Whole_)
        for (platform::ByteSink* sink : par2Whole_->Sinks())
            sinks.push_back(sink);
    if (own && *own) {
        part_ = std::make_unique<platform::Digester>((*own)->algorithm);
        sinks.push_back(part_.get());
    }
    if (step < plan_.par2.parts.size() && plan_.par2.parts[step]) {
        const Par2Target& target = *plan_.par2.parts[step];
        par2Part_ = std::make_unique<platform::Par2FileCheck>(plan_.par2.File(target), plan_.par2.Set(target).sliceSize,
                                                              platform::Par2SliceCheck::Crc32);
        for (platform::ByteSink* sink : par2Part_->Sinks())
            sinks.push_back(sink);
    }
    // The outcome is set here because End would otherwise wait on a hashing_ that was never made.
    if (sinks.empty()) {
        outcome_ = Outcome::Matches;
        return;
    }
    hashing_ = std::make_unique<platform::CopyHashing>(source.Length(), std::move(sinks));
    // Kept apart from hashing_, which End drops: Joined comes after End and still has to know that
    // this step was hashed.
    hashed_ = true;
}

platform::CopyProgress* SourceChecks::Copying() { return hashing_ ? &hashing_->Progress() : nullptr; }

void SourceChecks::InPlace(const platform::JoinSource& source)
{
    if (!hashing_)
        return;
    platform::CopyProgress& progress = hashing_->Progress();
    // No copy has to catch up, so start and end are reported at once and the hashing can read from
    // offset 0 through the whole length.
    progress.Start(source.Descriptor(), 0);
    progress.End(source.Length());
}

platform::Expected<SourceChecks::Outcome> SourceChecks::End()
{
    // Answers a repeated call, and also the steps Begin settled itself, for which hashing_ is
    // null.
    if (outcome_)
        return *outcome_;
    const platform::Expected<> read = hashing_->Wait();
    hashing_.reset();
    // Stored because Compared finishes the part's digests and must run once a step. After a failed
    // read nothing is compared, so the failure stands without any mismatch recorded.
    outcome_ = read ? Compared() : platform::Expected<Outcome>(read.failure());
    return *outcome_;
}

// Compares the part alone; the whole is left to FinishWhole. A checksum file's mismatch does not
// end the comparison, since the PAR 2.0 verdict may still name slices that a rebuild can use.
platform::Expected<SourceChecks::Outcome> SourceChecks::Compared()
{
    constexpr platform::Failure kUnfinished{"OpenSSL could not finish a checksum", 0};
    if (part_) {
        const ChecksumTarget& own = *plan_.parts[step_];
        const auto digest = part_->Finish();
        if (!digest) {
            platform::LogFailure(platform::LogConcern::Checksums, kUnfinished.step, own.checksumFile);
            return kUnfinished;
        }
        ownDiffers_ = *digest != own.digest;
    }
    if (par2Part_) {
        platform::Par2FileVerdict verdict = par2Part_->Finish();
        if (!verdict.Intact()) {
            platform::LogFailure(platform::LogConcern::Checksums, "a source differs from its PAR 2.0 description",
                                 plan_.par2.File(*plan_.par2.parts[step_]).name);
            // Kept only when not intact, so that its mere presence means a mismatch.
            par2PartDiffers_ = std::move(verdict);
        }
    }
    return ownDiffers_ || par2PartDiffers_ ? Outcome::Differs : Outcome::Matches;
}

std::string SourceChecks::PartMismatch(const std::string& path, std::optional<std::uint64_t> wrong) const
{
    // The PAR 2.0 message is used when its set found a mismatch and either the checksum file's
    // checksum did not differ or the set names slices to rebuild. If both differ but
    // Par2PartDamage is null, the checksum file's mismatch is what the user hears.
    if ((ownDiffers_ && !Par2PartDamage()) || !par2PartDiffers_)
        return std::string(kPartDiffers) + "\n" + path;
    const Par2Target& target = *plan_.par2.parts[step_];
    return std::string(kPar2PartDiffers) + "\n" + path
           + Par2Damage(target, wrong.value_or(par2PartDiffers_->damagedSlices.size())) + "\n"
           + plan_.par2.Par2File(target);
}

const platform::Par2FileVerdict* SourceChecks::Par2PartDamage() const
{
    // The first test guards the rest: a stored verdict implies that the step's PAR 2.0 entry
    // exists. A file can differ with no damaged slice listed, which gives a rebuild nothing to
    // work on. The pointer returned leads into this object and holds until the next Begin.
    if (!par2PartDiffers_ || !par2PartDiffers_->lengthMatches || par2PartDiffers_->damagedSlices.empty()
        || !plan_.par2.File(*plan_.par2.parts[step_]).recoverable)
        return nullptr;
    return &*par2PartDiffers_;
}

// Has to be called at the part's place in the list order, as the digests of the whole depend on
// the order of bytes. A zero length adds nothing and succeeds.
bool SourceChecks::Hole(std::int64_t length)
{
    if (!whole_ && !par2Whole_)
        return true;
    const std::vector<unsigned char> zeros(std::size_t(1) << 20);
    for (std::int64_t done = 0; done < length;) {
        // Pieces are at most 1 MiB, so memory stays bounded for a part of any size. A length of
        // 2500000 goes in as 1048576, 1048576 and 402848 bytes.
        const std::size_t piece = std::size_t(std::min<std::int64_t>(std::int64_t(zeros.size()), length - done));
        if ((whole_ && !whole_->Add(zeros.data(), piece)) || (par2Whole_ && !par2Whole_->Add(zeros.data(), piece)))
            return false;
        done += std::int64_t(piece);
    }
    return true;
}

void SourceChecks::FinishWhole()
{
    if (wholeFinished_)
        return;
    // Set before the work, so a digest that fails to finish is not finished a second time.
    // wholeDigest_ then stays empty, which WholeDiffers takes for a mismatch.
    wholeFinished_ = true;
    if (whole_) {
        wholeDigest_ = whole_->Finish();
        if (!wholeDigest_)
            platform::LogFailure(platform::LogConcern::Checksums, "OpenSSL could not finish a checksum",
                                 plan_.whole->checksumFile);
    }
    if (par2Whole_)
        par2WholeVerdict_ = par2Whole_->Finish();
}

const platform::Par2FileVerdict* SourceChecks::Par2WholeDamage()
{
    // Ends the digests of the whole, so no step may add bytes after this call. The pointer
    // returned leads to the stored verdict, which Rechecked overwrites.
    FinishWhole();
    if (!par2WholeVerdict_ || par2WholeVerdict_->Intact() || !par2WholeVerdict_->lengthMatches
        || par2WholeVerdict_->damagedSlices.empty() || !plan_.par2.File(*plan_.par2.whole).recoverable)
        return nullptr;
    return &*par2WholeVerdict_;
}

platform::Expected<std::vector<std::size_t>>
SourceChecks::Rechecked(int output, std::int64_t length,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches)
{
    std::vector<std::size_t> differing;
    // The whole is read again: a rebuild by the parts' set changed bytes
    // the whole's checksums were taken of.
    if (whole_ || par2Whole_) {
        // Finished digests cannot take more bytes, so new ones replace them and read the output
        // from its start.
        std::vector<platform::ByteSink*> sinks;
        if (whole_) {
            whole_ = std::make_unique<platform::Digester>(plan_.whole->algorithm);
            sinks.push_back(whole_.get());
        }
        if (par2Whole_) {
            par2Whole_ = std::make_unique<platform::Par2FileCheck>(plan_.par2.File(*plan_.par2.whole),
                                                                   plan_.par2.Set(*plan_.par2.whole).sliceSize,
                                                                   platform::Par2SliceCheck::Crc32);
            for (platform::ByteSink* sink : par2Whole_->Sinks())
                sinks.push_back(sink);
        }
        if (platform::Expected<> done = platform::FeedFrom(output, 0, length, sinks); !done)
            return done.failure();
        // Without clearing this, FinishWhole would return at once and Verdict would judge by the
        // digests taken before the rebuild.
        wholeFinished_ = false;
        FinishWhole();
    }
    // Entries pair by position, not by row: with rows 1 and 3 rebuilt, stretches[1] is where row 3
    // lies.
    for (std::size_t i = 0; i < rebuilt_.size() && i < stretches.size(); ++i) {
        const std::size_t row = rebuilt_[i];
        const std::optional<ChecksumTarget>* own = row < plan_.parts.size() ? &plan_.parts[row] : nullptr;
        if (own && *own) {
            platform::Digester digest((*own)->algorithm);
            // A failed read ends the recheck with its failure, rather than listing the row as
            // differing.
            if (platform::Expected<> done =
                    platform::FeedFrom(output, stretches[i].first, stretches[i].second, {&digest});
                !done)
                return done.failure();
            if (digest.Finish() != (*own)->digest) {
                differing.push_back(row);
                // Skips the PAR 2.0 count as well, so a row whose own checksum differs is not
                // reported as matched by its set.
                continue;
            }
            CountMatchedPart(**own);
        }
        if (row < plan_.par2.parts.size() && plan_.par2.parts[row]) {
            ++par2PartsMatched_;
            const std::string file = plan_.par2.Par2File(*plan_.par2.parts[row]);
            if (std::find(par2PartFiles_.begin(), par2PartFiles_.end(), file) == par2PartFiles_.end())
                par2PartFiles_.push_back(file);
        }
    }
    return differing;
}

std::string SourceChecks::Par2Damage(const Par2Target& target, std::uint64_t damaged) const
{
    // A file outside the recovery set has no slices to count or rebuild.
    if (!plan_.par2.File(target).recoverable)
        return {};
    // Each recovery slice can stand in for one damaged slice, so comparing the two counts decides
    // the message.
    const std::uint64_t recovery = plan_.par2.Set(target).recoveryExponents.size();
    std::string message = "\n" + std::string(kPar2SlicesDamaged) + std::to_string(damaged) + kPar2RecoveryPresent
                          + std::to_string(recovery) + kPar2SlicesCounted + "\n";
    if (damaged <= recovery)
        return message + kPar2Rebuildable;
    // Damaged exceeds recovery here, so the unsigned difference cannot wrap: 7 damaged against 5
    // recovery slices lack 2, while 5 against 5 took the branch above.
    return message + kPar2NotRebuildable + std::to_string(damaged - recovery) + kPar2SlicesLacking;
}

// Has to follow End: before it a hashed step has no outcome, and its match would go uncounted.
void SourceChecks::Joined(bool untouched, const std::string& path)
{
    if (!hashed_)
        return;
    // Listed whatever the outcome was. A single entry keeps Verdict from reporting a match for the
    // join.
    if (!untouched)
        rewritten_.push_back(path);
    else if (outcome_ && *outcome_ && outcome_->value() == Outcome::Matches) {
        if (part_)
            CountMatchedPart(*plan_.parts[step_]);
        if (par2Part_) {
            ++par2PartsMatched_;
            const std::string file = plan_.par2.Par2File(*plan_.par2.parts[step_]);
            if (std::find(par2PartFiles_.begin(), par2PartFiles_.end(), file) == par2PartFiles_.end())
                par2PartFiles_.push_back(file);
        }
    }
}

// Counts every part but names an algorithm or checksum file once: twelve parts listed in one file
// give a count of 12 and one file name.
void SourceChecks::CountMatchedPart(const ChecksumTarget& own)
{
    ++partsMatched_;
    if (std::find(partAlgorithms_.begin(), partAlgorithms_.end(), own.algorithm) == partAlgorithms_.end())
        partAlgorithms_.push_back(own.algorithm);
    if (std::find(partFiles_.begin(), partFiles_.end(), own.checksumFile) == partFiles_.end())
        partFiles_.push_back(own.checksumFile);
}

std::string SourceChecks::PartsVerdict() const
{
    std::string message;
    if (partsMatched_ > 0) {
        message = kPartsMatch;
        // The first algorithm starts a new line and the others follow it after commas; the files
        // below get a line each.
        for (std::size_t i = 0; i < partAlgorithms_.size(); ++i)
            message += (i == 0 ? "\n" : ", ") + std::string(platform::AlgorithmName(partAlgorithms_[i]));
        for (const std::string& file : partFiles_)
            message += "\n" + file;
    }
    if (par2PartsMatched_ > 0) {
        message += (message.empty() ? "" : "\n") + std::string(kPar2PartsMatch);
        for (const std::string& file : par2PartFiles_)
            message += "\n" + file;
    }
    // With nothing matched there is no verdict to qualify, so the unchecked rows and missing parts
    // go unmentioned too.
    if (message.empty())
        return {};
    // Rows neither the checksum files nor the PAR 2.0 files name were
    // joined unchecked, which the message must not hide.
    std::size_t unchecked = 0;
    // Adds 1 for a row that has neither kind of checksum; a row past the end of the PAR 2.0 list
    // counts as not described. Of four rows, one with a checksum and another with a description
    // leave 2.
    for (std::size_t row = 0; row < plan_.parts.size(); ++row)
        unchecked += !plan_.parts[row] && (row >= plan_.par2.parts.size() || !plan_.par2.parts[row]);
    if (unchecked > 0)
        message += "\n" + std::string(kPartsUnchecked) + std::to_string(unchecked) + kFilesCounted;
    // Each part joined matched, but the files beside them name parts that
    // were not joined, which the output then lacks.
    AddPathList(message, kPartsNotListed, plan_.missingParts);
    return message;
}

std::string SourceChecks::RewrittenVerdict() const
{
    std::string message;
    AddPathList(message, kSourcesRewritten, rewritten_);
    return message;
}

std::string SourceChecks::Verdict(bool& matches)
{
    // What matched says nothing of a source somebody may have written
    // meanwhile, the output's bytes for it being perhaps neither the old
    // ones nor the new; what differs is true of the output all the same.
    matches = rewritten_.empty();
    // Does nothing if Par2WholeDamage or Rechecked already finished the whole.
    FinishWhole();
    if (!ProvesWhole())
        return matches ? PartsVerdict() : RewrittenVerdict();
    // Tested before the rewritten sources are reported, so a mismatch of the whole takes
    // precedence over them.
    if (std::string differs = WholeDiffers(); !differs.empty()) {
        matches = false;
        return differs;
    }
    return matches ? WholeMatches() : RewrittenVerdict();
}

std::string SourceChecks::WholeDiffers() const
{
    std::string message;
    // An empty wholeDigest_ compares unequal to any digest, so a checksum that could not be
    // finished never passes for a match.
    if (whole_ && wholeDigest_ != plan_.whole->digest) {
        // A whole without some of its parts cannot match; saying only that
        // it differs would send the user looking for damage.
        message = std::string(plan_.missingParts.empty() ? kWholeDiffers : kWholeLacksParts) + "\n"
                  + plan_.whole->checksumFile;
    }
    // A missing verdict counts as a mismatch too, but then there are no slices to count and the
    // message names just the PAR 2.0 file.
    if (par2Whole_ && !(par2WholeVerdict_ && par2WholeVerdict_->Intact())) {
        const Par2Target& target = *plan_.par2.whole;
        message += (message.empty() ? "" : "\n") + std::string(kPar2WholeDiffers);
        if (par2WholeVerdict_)
            message += Par2Damage(target, par2WholeVerdict_->damagedSlices.size());
        message += "\n" + plan_.par2.Par2File(target);
    }
    if (!message.empty())
        AddPathList(message, kPartsNotListed, plan_.missingParts);
    return message;
}

// Compares nothing itself: Verdict calls it after WholeDiffers came back empty, and it must not be
// used without that.
std::string SourceChecks::WholeMatches() const
{
    std::string message;
    if (whole_) {
        message = std::string(kWholeMatches) + "\n" + platform::AlgorithmName(plan_.whole->algorithm) + "\n"
                  + plan_.whole->checksumFile;
    }
    if (par2Whole_)
        message += (message.empty() ? "" : "\n") + std::string(kPar2WholeMatches) + "\n"
                   + plan_.par2.Par2File(*plan_.par2.whole);
    return message;
}

// Reads the plan alone, so it does not depend on how far the steps have got.
std::string SourceChecks::Ignored() const
{
    std::string message;
    AddPathList(message, kChecksumFilesIgnored, plan_.ignored);
    AddPathList(message, kChecksumsElsewhere, plan_.elsewhere, plan_.elsewhereUnlisted);
    return message;
}

}  // namespace rennox::core
