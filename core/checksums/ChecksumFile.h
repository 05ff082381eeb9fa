#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/checksums/HashAlgorithm.h"

namespace rennox::core {

// What a checksum file says about one file, named from the checksum file's
// folder.
struct ChecksumEntry {
    // Bytes as the file names it, unescaped, without a leading "./"; it may
    // lead through folders ("../cs/s.001", "/home/…/s.001").
    std::string name;
    platform::HashAlgorithm algorithm = platform::HashAlgorithm::Crc32;
    std::vector<unsigned char> digest;  // DigestLength(algorithm) bytes
    std::optional<std::int64_t> size;
};

struct ChecksumFileContents {
    // One for each name and algorithm, in the order of the lines: a line
    // that repeats an entry is dropped as it is read, so that a file of one
    // line over and over takes no more memory than the line. A deque, so
    // that the entries read stay where they are while later lines are
    // looked up among them by name.
    std::deque<ChecksumEntry> entries;
    // False when not one line could be read, or when the file gives one
    // kept name two digests of one algorithm or two sizes; the entries are
    // then empty, as a file that contradicts itself vouches for nothing.
    bool usable = false;
    // Whether the file speaks of a name the reader keeps: by a line, or by
    // its own name ("movie.mkv.sha256" of "movie.mkv"). One that does not is
    // of no concern to the caller, whatever became of its reading.
    bool concernsKept = false;
};

// Larger files are no checksum files anyone would keep beside a split file,
// and are not read.
inline constexpr std::size_t kLargestChecksumFile = std::size_t(4) << 20;

// Whether a file of this name is read as a checksum file (letter case aside):
//   *.sfv                                   "name CRC32" lines
//   *.crc                                   "filename=", "size=", "crc32=" lines for one file
//   *.md5 *.md5sum MD5SUMS MD5SUMS.txt      md5sum's lines and BSD tag lines
//   *.sha1 *.sha1sum SHA1SUMS SHA1SUMS.txt          the same for SHA-1,
//   *.sha256 *.sha256sum SHA256SUMS SHA256SUMS.txt  SHA-256
//   *.sha512 *.sha512sum SHA512SUMS SHA512SUMS.txt  and SHA-512
//   CHECKSUMS CHECKSUMS.txt                 the same, the algorithm told by the digest's length
// A "<name>.md5" (".sha1", ".sha256", ".sha512") holding nothing but one
// digest of its algorithm is that of "<name>", as download pages publish it.
bool IsChecksumFileName(std::string_view fileName);

// Whether the entries of a name (as `ChecksumEntry::name` holds it) are
// kept; the reader of a large file keeps only those that can matter to it.
using KeepsName = std::function<bool(std::string_view name)>;

// Reads a checksum file from its name (which tells its layout) and bytes.
// Lines that cannot be read are passed over; the rest still count. Entries
// of a name `keeps` refuses are dropped as they are read, and have no say.
ChecksumFileContents ParseChecksumFile(std::string_view fileName, std::string_view bytes, const KeepsName& keeps = {});

}  // namespace rennox::core
