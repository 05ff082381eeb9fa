#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/par2/Par2Field.h"
#include "platform/par2/Par2Sets.h"
#include "platform/process/Failure.h"

namespace rennox::platform {

// How the chosen recovery slices give back the missing input slices: the
// inverse of the system their constants make, a row for each missing slice
// in the order given, a column for each chosen recovery slice.
struct Par2Decoding {
    std::vector<std::uint32_t> exponents;  // of the recovery slices chosen, in the columns' order
    std::vector<std::uint16_t> inverse;  // missing × chosen, row by row
};

// Chooses among the recovery slices `exponents`, in their order, one for
// each missing input slice (given by its constant), and inverts the system
// they make. A recovery slice whose row depends on those chosen before it,
// which the format's constants allow for some choices, is passed over for
// the next, as is one `usable` refuses (its packet damaged); nothing where
// no choice of those given serves.
std::optional<Par2Decoding> ChoosePar2Decoding(const Par2Field& field, const std::vector<std::uint16_t>& missing,
                                               const std::vector<std::uint32_t>& exponents,
                                               const std::function<bool(std::uint32_t exponent)>& usable);

// Reads `length` bytes of the set's input slice `slice` (its index in the
// set's order) from `offset` within it into `into`, the bytes past its
// file's end being zeros. Called from more than one thread at once.
using Par2SliceReader =
    std::function<Expected<>(std::uint64_t slice, std::uint64_t offset, unsigned char* into, std::size_t length)>;
// Takes `length` rebuilt bytes of the missing input slice `slice` at
// `offset` within it, each slice's in order of offset. Called from more
// than one thread at once, never for one slice from two.
using Par2SliceWriter = std::function<Expected<>(std::uint64_t slice, std::uint64_t offset, const unsigned char* bytes,
                                                 std::size_t length)>;

struct Par2Rebuilt {
    // The missing slices whose rebuilt bytes do not match their checksums:
    // the recovery data, or the slices read, are not what the set says.
    std::vector<std::uint64_t> mismatched;
};

// Rebuilds the set's input slices `missing` (indexes in the set's order,
// ascending) from its other input slices, read by `read`, and its recovery
// slices, read from the PAR 2.0 files in `folder` and each checked against
// its packet's digest before it is used, handing the bytes to `write`. Works
// in strips of the slices, so that memory stays below `memory` bytes
// whatever the set's size, on `threads` threads. Fails where the recovery
// slices cannot rebuild that many, or where reading or writing fails.
Expected<Par2Rebuilt> RebuildPar2Slices(const Par2Set& set, const std::string& folder,
                                        const std::vector<std::uint64_t>& missing, const Par2SliceReader& read,
                                        const Par2SliceWriter& write, std::size_t memory, unsigned threads);

}  // namespace rennox::platform
