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

SourceChecks::SourceChecks(ChecksumPlan plan) : plan_(std::move(plan))
{
    if (plan_.whole)
        whole_ = std::make_unique<platform::Digester>(plan_.whole->algorithm);
}

SourceChecks::~SourceChecks() = default;

bool SourceChecks::ProvesParts() const
{
    return std::any_of(plan_.parts.begin(), plan_.parts.end(),
                       [](const std::optional<ChecksumTarget>& own) { return own.has_value(); });
}

std::optional<std::size_t> SourceChecks::WrongLength(const std::vector<std::string>& sources) const
{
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

void SourceChecks::Begin(std::size_t step, const platform::JoinSource& source)
{
    // An earlier step's hashing, if nobody waited for it, stops before the
    // digester it feeds goes.
    hashing_.reset();
    step_ = step;
    hashed_ = false;
    outcome_.reset();
    part_.reset();
    const std::optional<ChecksumTarget>* own = step < plan_.parts.size() ? &plan_.parts[step] : nullptr;
    if (own && *own && (*own)->size && *(*own)->size != source.Length()) {
        // The wrong length says enough; the whole is no longer worth reading
        // for, since the join ends here.
        platform::LogFailure(platform::LogConcern::Checksums, "a source's length differs from its checksum file's",
                             source.Where());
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
        outcome_ = Outcome::Matches;
        return;
    }
    hashing_ = std::make_unique<platform::CopyHashing>(source.Length(), std::move(digesters));
    hashed_ = true;
}

platform::CopyProgress* SourceChecks::Copying() { return hashing_ ? &hashing_->Progress() : nullptr; }

void SourceChecks::InPlace(const platform::JoinSource& source)
{
    if (!hashing_)
        return;
    platform::CopyProgress& progress = hashing_->Progress();
    progress.Start(source.Descriptor(), 0);
    progress.End(source.Length());
}

platform::Expected<SourceChecks::Outcome> SourceChecks::End()
{
    if (outcome_)
        return *outcome_;
    const platform::Expected<> read = hashing_->Wait();
    hashing_.reset();
    outcome_ = read ? Compared() : platform::Expected<Outcome>(read.failure());
    return *outcome_;
}

platform::Expected<SourceChecks::Outcome> SourceChecks::Compared()
{
    constexpr platform::Failure kUnfinished{"OpenSSL could not finish a checksum", 0};
    // The whole's digest is finished with the last step: one OpenSSL could
    // not finish stands for no bytes, as if that step's were unread.
    if (whole_ && step_ + 1 == plan_.parts.size()) {
        wholeDigest_ = whole_->Finish();
        if (!wholeDigest_) {
            platform::LogFailure(platform::LogConcern::Checksums, kUnfinished.step, plan_.whole->checksumFile);
            return kUnfinished;
        }
    }
    if (!part_)
        return Outcome::Matches;
    const ChecksumTarget& own = *plan_.parts[step_];
    const auto digest = part_->Finish();
    if (!digest) {
        platform::LogFailure(platform::LogConcern::Checksums, kUnfinished.step, own.checksumFile);
        return kUnfinished;
    }
    return *digest == own.digest ? Outcome::Matches : Outcome::Differs;
}

void SourceChecks::Joined(bool untouched, const std::string& path)
{
    if (!hashed_)
        return;
    if (!untouched)
        rewritten_.push_back(path);
    else if (part_ && outcome_ && *outcome_ && outcome_->value() == Outcome::Matches)
        CountMatchedPart(*plan_.parts[step_]);
}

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
    if (partsMatched_ == 0)
        return {};
    std::string message = kPartsMatch;
    for (std::size_t i = 0; i < partAlgorithms_.size(); ++i)
        message += (i == 0 ? "\n" : ", ") + std::string(platform::AlgorithmName(partAlgorithms_[i]));
    for (const std::string& file : partFiles_)
        message += "\n" + file;
    // Rows the checksum files do not name were joined unchecked, which the
    // message must not hide.
    if (const std::size_t unchecked = plan_.parts.size() - partsMatched_; unchecked > 0)
        message += "\n" + std::string(kPartsUnchecked) + std::to_string(unchecked) + kFilesCounted;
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
    if (!whole_)
        return matches ? PartsVerdict() : RewrittenVerdict();
    const ChecksumTarget& whole = *plan_.whole;
    if (wholeDigest_ != whole.digest) {
        matches = false;
        // A whole without some of its parts cannot match; saying only that
        // it differs would send the user looking for damage.
        if (!plan_.missingParts.empty()) {
            std::string message = std::string(kWholeLacksParts) + "\n" + whole.checksumFile;
            AddPathList(message, kPartsNotListed, plan_.missingParts);
            return message;
        }
        return std::string(kWholeDiffers) + "\n" + whole.checksumFile;
    }
    if (!matches)
        return RewrittenVerdict();
    return std::string(kWholeMatches) + "\n" + platform::AlgorithmName(whole.algorithm) + "\n" + whole.checksumFile;
}

std::string SourceChecks::Ignored() const
{
    std::string message;
    AddPathList(message, kChecksumFilesIgnored, plan_.ignored);
    AddPathList(message, kChecksumsElsewhere, plan_.elsewhere, plan_.elsewhereUnlisted);
    return message;
}

}  // namespace rennox::core
