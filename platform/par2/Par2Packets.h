#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rennox::platform {

// The PAR 2.0 format names sets, files and packets by MD5 digests.
using Par2Hash = std::array<unsigned char, 16>;

struct Par2SliceChecksum {
    Par2Hash md5{};
    std::uint32_t crc32 = 0;

    bool operator==(const Par2SliceChecksum&) const = default;
};

struct Par2MainPacket {
    Par2Hash setId{};
    std::uint64_t sliceSize = 0;
    // Each list in the order the packet gives, which fixes the recovery
    // data's order of slices.
    std::vector<Par2Hash> recoveryFiles;
    std::vector<Par2Hash> otherFiles;

    bool operator==(const Par2MainPacket&) const = default;
};

struct Par2FileDescriptionPacket {
    Par2Hash setId{};
    Par2Hash fileId{};
    Par2Hash md5{};
    Par2Hash md5Of16k{};
    std::uint64_t length = 0;
    // As the packet holds it, its zero padding included: the bytes the file
    // id was computed from. Never a path: see Par2NameMatches.
    std::string name;

    bool operator==(const Par2FileDescriptionPacket&) const = default;
};

struct Par2SliceChecksumPacket {
    Par2Hash setId{};
    Par2Hash fileId{};
    std::vector<Par2SliceChecksum> slices;

    bool operator==(const Par2SliceChecksumPacket&) const = default;
};

// Where a recovery slice lies, for a repair to read later. Its packet's
// digest is not checked by the scan, which would read its data: a repair
// has to check it before using the slice.
struct Par2RecoverySliceNote {
    Par2Hash setId{};
    std::uint32_t exponent = 0;
    std::string file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A PAR 2.0 file that holds a set's main packet, which names the set to the
// user.
struct Par2MainFile {
    Par2Hash setId{};
    std::string file;
};

struct Par2CreatorPacket {
    Par2Hash setId{};
    std::string text;

    bool operator==(const Par2CreatorPacket&) const = default;
};

// What the scans of one or more PAR 2.0 files found, repeats included;
// Par2Sets sorts them into sets.
struct Par2Packets {
    std::vector<Par2MainPacket> mains;
    std::vector<Par2FileDescriptionPacket> descriptions;
    std::vector<Par2SliceChecksumPacket> sliceChecksums;
    std::vector<Par2RecoverySliceNote> recoverySlices;
    std::vector<Par2CreatorPacket> creators;
    // Each file once for each set whose main packet it holds.
    std::vector<Par2MainFile> mainFiles;
    // Packets passed over: a bad length, a digest that does not match, a
    // known type over its size cap or with a malformed body, or a type
    // unknown here.
    std::size_t skipped = 0;
    // True where a scan stopped before its file's end, its byte budget
    // spent or a read failed.
    bool incomplete = false;
};

// The largest packets the scan loads, by type. A set of 100,000 files must
// fit: 16 bytes a file id in the main packet (2^18 ids fit, 262,144), 20 a
// slice in a file's slice checksums, of which a whole set has at most
// 32,768 (the format's count of input slice constants), a name of up to
// PATH_MAX bytes (4,096) in a file description, twice that as UTF-16.
// Anything larger is not a packet a real set has, and is passed over
// without being allocated.
inline constexpr std::uint64_t kPar2PacketHeaderLength = 64;
inline constexpr std::uint64_t kPar2MainPacketCap = kPar2PacketHeaderLength + 12 + 16 * (std::uint64_t(1) << 18);
inline constexpr std::uint64_t kPar2DescriptionPacketCap = kPar2PacketHeaderLength + 56 + 4096;
inline constexpr std::uint64_t kPar2SliceChecksumPacketCap = kPar2PacketHeaderLength + 16 + 20 * 32768;
inline constexpr std::uint64_t kPar2UnicodeNamePacketCap = kPar2PacketHeaderLength + 16 + 2 * 4096;
inline constexpr std::uint64_t kPar2CreatorPacketCap = kPar2PacketHeaderLength + 4096;

// The MD5 digest of `length` bytes, by which the format names things; all
// zeros where OpenSSL fails, which names nothing a packet holds.
Par2Hash Par2Md5(const void* bytes, std::size_t length);

// Adds the packets of the PAR 2.0 file open at `fd` to `into`, `name`
// noted as the file of its recovery slices. Reads at most `budget` bytes,
// which it lowers by what it read, and at most twice the file's size and
// 16 MiB besides however the packets lie, so that the time a scan takes
// grows with the file and no more: a damaged or hostile packet is passed
// over by searching for the next packet's start just after its own.
// Recovery data is jumped over, and holes in a sparse file are never read.
// Never allocates more than a packet's cap for its type.
void ScanPar2Packets(int fd, const std::string& name, std::uint64_t& budget, Par2Packets& into);

}  // namespace rennox::platform
