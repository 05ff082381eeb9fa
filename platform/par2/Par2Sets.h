#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/par2/Par2Packets.h"

namespace rennox::platform {

// A file a set describes.
struct Par2DescribedFile {
    Par2Hash id{};
    Par2Hash md5{};
    std::uint64_t length = 0;
    // As described, its zero padding dropped; compare it with a file's name
    // through Par2NameMatches only.
    std::string name;
    // False for a file of the non-recovery set, which the recovery data
    // does not cover and which has no slice checksums.
    bool recoverable = true;
    // One a slice, in the file's order.
    std::vector<Par2SliceChecksum> slices;
};

// A set every part of which was found and agrees with the rest.
struct Par2Set {
    Par2Hash id{};
    std::uint64_t sliceSize = 0;
    // The recovery set's files in the main packet's order, then the others.
    std::vector<Par2DescribedFile> files;
    // The distinct exponents of the recovery slices found, ascending; each
    // stands for one slice a repair can rebuild.
    std::vector<std::uint32_t> recoveryExponents;
    // Every recovery slice found, one for each exponent, for the repair.
    std::vector<Par2RecoverySliceNote> recoverySlices;
    // What made the files, which the format asks to be shown where a set
    // cannot be used; empty where no creator packet was found.
    std::string creator;
    // The PAR 2.0 files that hold its main packet, in name order.
    std::vector<std::string> mainFiles;
};

enum class Par2SetFault {
    // Packets name the set, but its main packet was not found.
    NoMainPacket,
    // Two main packets of one set differ.
    ConflictingMainPackets,
    // A file the main packet lists has no description.
    MissingDescription,
    // A description's file id is not the one its own fields give.
    WrongFileId,
    // One file id is described twice, differently (two MD5s among them).
    ConflictingDescriptions,
    // A recovery set file has no slice checksums, or not as many as its
    // length calls for, or two packets that differ.
    BadSliceChecksums,
};

struct Par2UnusableSet {
    Par2Hash id{};
    Par2SetFault fault = Par2SetFault::NoMainPacket;
    std::string creator;
};

struct Par2Sets {
    std::vector<Par2Set> usable;
    std::vector<Par2UnusableSet> unusable;
};

// Sorts the packets found into sets by their set id, repeats dropped; in
// order of set id.
Par2Sets GroupPar2Sets(const Par2Packets& packets);

// Whether a described name is a plain file name: none with a slash or
// backslash, a NUL or other control byte, or that is `.` or `..`, so that
// a name from a PAR 2.0 file never leads out of its folder.
bool Par2PlainName(std::string_view name);

// Whether a described file is the file called `name` in the folder of the
// PAR 2.0 files: the same bytes, and a plain name.
bool Par2NameMatches(const Par2DescribedFile& file, std::string_view name);

}  // namespace rennox::platform
