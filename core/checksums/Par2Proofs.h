#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/par2/Par2Sets.h"

namespace rennox::core {

// A file of the join that a PAR 2.0 set describes.
struct Par2Target {
    std::size_t set = 0;  // in Par2Proofs::sets
    std::size_t file = 0;  // in that set's files
};

// What the PAR 2.0 files beside the parts say of a join: sets that describe
// its sources by their names, or its whole by the output's name or the one
// the parts had before they were split. Sets of other files stay unsaid, as
// unrelated entries of a shared checksum file do.
struct Par2Proofs {
    std::vector<platform::Par2Set> sets;
    std::optional<Par2Target> whole;
    // One per row, in list order, where any row is described; else empty.
    std::vector<std::optional<Par2Target>> parts;
    // The folder the PAR 2.0 files were read in, as the join names it, to
    // put before their names.
    std::string prefix;

    const platform::Par2DescribedFile& File(const Par2Target& target) const
    {
        return sets[target.set].files[target.file];
    }
    const platform::Par2Set& Set(const Par2Target& target) const { return sets[target.set]; }
    // The path of the PAR 2.0 file the user knows the target's set by.
    std::string Par2File(const Par2Target& target) const;
};

// Reads the PAR 2.0 files in the first source's folder, within bounds, and
// picks what applies to a join of `sources` (paths in list order) into
// `output`. A described name is only ever compared with the name of a file
// of the join in that folder, never followed as a path; where two sets
// describe one file differently, neither is used for it.
Par2Proofs FindPar2Proofs(const std::string& output, const std::vector<std::string>& sources);

}  // namespace rennox::core
