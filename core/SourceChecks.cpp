/*
 * Checks a join's sources against their checksums while they are copied. Begin picks the digests a
 * source must feed and starts one reading for them; End waits for it and settles the outcome. The
 * digest of the whole runs on across the steps and is compared only in WholeVerdict.
 */
#include "core/SourceChecks.h"

#include <utility>
#include <vector>

#include "core/JoinMessages.h"
#include "core/PathListMessage.h"
#include "platform/JoinSource.h"
#include "platform/Log.h"

namespace rennox::core {

SourceChecks::SourceChecks(ChecksumPlan plan) : plan_(std::move(plan))
{
    if (plan_.whole)
        whole_ = std::make_unique<platform::Digester>(plan_.whole->algorithm);
}

SourceChecks::~SourceChecks() = default;

void SourceChecks::Begin(std::size_t step, const platform::JoinSource& source)
{
    step_ = step;
    outcome_.reset();
    part_.reset();
    // Null when the step lies past the end of parts, an empty optional when the source has no
    // checksum; either way there is nothing of its own to check.
    const std::optional<ChecksumTarget>* own = step < plan_.parts.size() ? &plan_.parts[step] : nullptr;
    if (own && *own && (*own)->size && *(*own)->size != source.Length()) {
        // The wrong length says enough; the whole is no longer worth reading
        // for, since the join ends here.
        platform::LogFailure("a source's length differs from its checksum file's", source.Where());
        outcome_ = Outcome::Differs;
        return;
    }
    std::vector<platform::Digester*> digesters;
    if (whole_)
        digesters.push_back(whole_.get());
    if (own && *own) {
        part_ = std::make_unique<platform::Digester>((*own)->algorithm);
        digesters.push_back(part_.get());
    }
    if (digesters.empty()) {
        // Nothing is read here, so the outcome must be set now: End would otherwise wait on a null
        // hashing_.
        outcome_ = Outcome::Matches;
        return;
    }
    // The hashing gets bare pointers, so whole_ and part_ must stay alive until End has waited for
    // it.
    hashing_ = std::make_unique<platform::SourceHashing>(source.Descriptor(), source.Length(), std::move(digesters));
}

SourceChecks::Outcome SourceChecks::End()
{
    if (outcome_)
        return *outcome_;
    const bool read = hashing_->Wait();
    hashing_.reset();
    if (!read) {
        outcome_ = Outcome::Unread;
    } else if (part_) {
        // part_ exists only if this step has an entry in parts, so the lookup cannot miss.
        const bool same = part_->Finish() == plan_.parts[step_]->digest;
        outcome_ = same ? Outcome::Matches : Outcome::Differs;
    } else {
        outcome_ = Outcome::Matches;
    }
    return *outcome_;
}

std::string SourceChecks::WholeVerdict(bool& matches)
{
    matches = true;
    if (!whole_)
        return {};
    const ChecksumTarget& whole = *plan_.whole;
    // Needs the last step's End first, as a reading still running may be feeding whole_.
    matches = whole_->Finish() == whole.digest;
    if (!matches)
        return std::string(kWholeDiffers) + "\n" + whole.checksumFile;
    return std::string(kWholeMatches) + "\n" + platform::AlgorithmName(whole.algorithm) + "\n" + whole.checksumFile;
}

std::string SourceChecks::Ignored() const
{
    std::string message;
    AddPathList(message, kChecksumFilesIgnored, plan_.ignored);
    return message;
}

}  // namespace rennox::core
