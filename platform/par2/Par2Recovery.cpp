/*
 * Weighs a set's damage against the recovery slices found for it, in one pass over its files:
 * slices of covered files add up to a single count, and the outcome is chosen once the loop is
 * done.
 */
#include "platform/par2/Par2Recovery.h"

namespace rennox::platform {

Par2Assessment AssessPar2Set(const Par2Set& set, const std::vector<std::optional<Par2FileVerdict>>& verdicts)
{
    Par2Assessment assessment;
    assessment.recoverySlices = set.recoveryExponents.size();
    bool allIntact = true;
    bool uncoveredDamage = false;
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        const Par2DescribedFile& file = set.files[i];
        // A list of verdicts shorter than the files reads as files not found, which count with all
        // their slices.
        const std::optional<Par2FileVerdict>& verdict = i < verdicts.size() ? verdicts[i] : std::nullopt;
        if (verdict && verdict->Intact())
            continue;
        allIntact = false;
        if (!file.recoverable)
            uncoveredDamage = true;
        else
            assessment.damagedSlices += verdict ? verdict->damagedSlices.size() : file.slices.size();
    }
    if (allIntact)
        assessment.outcome = Par2Outcome::Intact;
    else if (!uncoveredDamage && assessment.damagedSlices <= assessment.recoverySlices)
        assessment.outcome = Par2Outcome::Repairable;
    else
        assessment.outcome = Par2Outcome::NotRepairable;
    return assessment;
}

}  // namespace rennox::platform
