#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/checksums/Par2Proofs.h"
#include "platform/checksums/HashAlgorithm.h"

namespace rennox::core {

// What one checksum file says one file's bytes hash to.
struct ChecksumTarget {
    platform::HashAlgorithm algorithm = platform::HashAlgorithm::Crc32;
    std::vector<unsigned char> digest;  // DigestLength(algorithm) bytes
    std::optional<std::int64_t> size;  // where the checksum file gives one
    std::string checksumFile;  // the checksum file's path
};

// The checksums that apply to one join.
struct ChecksumPlan {
    // The joined whole's, checked once the last source is in.
    std::optional<ChecksumTarget> whole;
    // One per row, in list order: that source's own, if any.
    std::vector<std::optional<ChecksumTarget>> parts;
    // Checksum files left unused because they could not be read or
    // contradicted themselves or each other; the join must not look as if
    // it had checked what they may have covered. Each is its path and,
    // where a system call failed to read it, ": " and the system's words
    // for why.
    std::vector<std::string> ignored;
    // Entries that lead through folders to some other file, or to none, by
    // the name of a file of the join: each as its checksum file's path, ": "
    // and the entry's name, each once. None is used; the join names them, so
    // that no file looks checked that was not. Only as many are listed as a
    // message shows (kPathsShown), as a checksum file may hold millions; the
    // rest are counted.
    std::vector<std::string> elsewhere;
    std::size_t elsewhereUnlisted = 0;
    // Parts of the split file the sources are parts of that are not among
    // them (see UnlistedParts): a whole that differs then lacks them.
    std::vector<std::string> missingParts;
    // What the PAR 2.0 files beside the parts describe.
    Par2Proofs par2;
};

// Reads the checksum files of the first source's folder and the output's,
// and the PAR 2.0 files of the first's, and picks what applies to a join of `sources` (paths in list order) into
// `output`. Never blocks on what is not a small regular file.
ChecksumPlan PlanChecksums(const std::string& output, const std::vector<std::string>& sources);

// Where every source is a part of one split file ("movie.mkv.001"…): the
// paths of its parts, in number order, that are not among the sources
// although the checksum files beside the first source name them by their
// own names, or although its folder holds parts past them (see
// FindPartRun). Numbers alone cannot tell that a last part is missing; a
// checksum file of the parts can.
std::vector<std::string> UnlistedParts(const std::vector<std::string>& sources);

}  // namespace rennox::core
