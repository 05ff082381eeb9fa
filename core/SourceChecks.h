#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ChecksumPlan.h"
#include "platform/SourceHashing.h"

namespace rennox::platform {
class JoinSource;
}  // namespace rennox::platform

namespace rennox::core {

// The checksums of one join, taken of each source while it is copied: the
// source's own, and the running one of the whole. Steps come in list order,
// each Begin followed by its End.
class SourceChecks final {
public:
    explicit SourceChecks(ChecksumPlan plan);
    SourceChecks(const SourceChecks&) = delete;
    SourceChecks& operator=(const SourceChecks&) = delete;
    ~SourceChecks();

    // Whether the whole has a checksum, which nothing may be deleted before.
    bool ProvesWhole() const { return plan_.whole.has_value(); }

    // Starts reading the step's source for whatever is to be checked.
    void Begin(std::size_t step, const platform::JoinSource& source);
    enum class Outcome {
        Matches,  // or the source has no checksum of its own
        Differs,
        Unread,  // the source could not be read to the end
    };
    // Waits for the reading of the step begun last; asked again, answers
    // the same.
    Outcome End();

    // The message that ends a join whose every source is in: whether the
    // whole matched; without a checksum of the whole, that the sources which
    // had their own matched it. Empty where nothing was checked.
    std::string Verdict(bool& matches);
    // The message naming the checksum files left unused, or empty.
    std::string Ignored() const;

private:
    void CountMatchedPart(const ChecksumTarget& own);
    std::string PartsVerdict() const;

    ChecksumPlan plan_;
    std::unique_ptr<platform::Digester> whole_;
    std::unique_ptr<platform::Digester> part_;
    std::unique_ptr<platform::SourceHashing> hashing_;
    std::size_t step_ = 0;
    std::optional<Outcome> outcome_;
    // The sources that matched checksums of their own, and what vouched
    // for them, in the order first met.
    std::size_t partsMatched_ = 0;
    std::vector<platform::HashAlgorithm> partAlgorithms_;
    std::vector<std::string> partFiles_;
};

}  // namespace rennox::core
