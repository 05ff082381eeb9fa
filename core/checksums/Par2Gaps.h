#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rennox::core {

// A part of the rows' split file that is not among them, which a PAR 2.0
// set beside them can rebuild into the output at its place.
struct MissingPart {
    std::string path;  // beside the first row, by its own name
    std::size_t before = 0;  // the row it goes before; the number of rows for after the last
    std::int64_t length = 0;
};

// What the PAR 2.0 files beside the rows can do for the parts missing from
// them.
struct Par2Offer {
    // Every part missing, in number order, where the sets can rebuild them
    // all; else empty.
    std::vector<MissingPart> parts;
    // Where they cannot: the lines saying why (too few recovery slices, and
    // how many more it would take, or lengths the sets cannot tell); empty
    // where no set describes what is missing.
    std::string refusal;
};

// Where the rows are parts of one split file in number order, and some of
// its parts are not among them (numbers skipped or not yet reached, or
// parts a set describes by name, none of them a file on disk): whether the
// PAR 2.0 sets in the first row's folder could rebuild them. A set of the
// parts gives a missing part's length; one of the whole (by the output's
// name or the parts' whole name) only the length of all, which tells where
// one missing stretch lies, or several between parts of one size, and
// nothing more: lengths are never guessed. Counts the recovery slices
// against the slices missing only: damage in the rows is found as they
// are joined.
Par2Offer OfferPar2Rebuild(const std::string& output, const std::vector<std::string>& rows);

}  // namespace rennox::core
