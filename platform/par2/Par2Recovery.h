#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/par2/Par2FileCheck.h"
#include "platform/par2/Par2Sets.h"

namespace rennox::platform {

enum class Par2Outcome {
    // Every file is whole.
    Intact,
    // Some are not, and the recovery slices found are enough to rebuild
    // every slice damaged or missing.
    Repairable,
    // More slices are damaged or missing than recovery slices were found, or
    // a file the recovery data does not cover is not whole.
    NotRepairable,
};

struct Par2Assessment {
    Par2Outcome outcome = Par2Outcome::Intact;
    // Slices of the recovery set's files damaged or missing.
    std::uint64_t damagedSlices = 0;
    // Recovery slices found, one for each distinct exponent.
    std::size_t recoverySlices = 0;
};

// What a repair could do for `set`, given a verdict for each of its files
// in the set's order, none for a file not found.
Par2Assessment AssessPar2Set(const Par2Set& set, const std::vector<std::optional<Par2FileVerdict>>& verdicts);

}  // namespace rennox::platform
