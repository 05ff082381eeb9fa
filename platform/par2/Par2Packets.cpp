#include "platform/par2/Par2Packets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <openssl/evp.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace rennox::platform {
namespace {

constexpr std::string_view kMagic("PAR2\0PKT", 8);
// A failed match skips up to the magic's length. Searched in plain code
// rather than memmem, which the sanitizers make check the whole rest of a
// window at every call.
constexpr unsigned char kMagicBytes[] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
const std::boyer_moore_horspool_searcher kMagicSearcher(std::begin(kMagicBytes), std::end(kMagicBytes));
constexpr std::string_view kMainType("PAR 2.0\0Main\0\0\0\0", 16);
constexpr std::string_view kDescriptionType("PAR 2.0\0FileDesc", 16);
constexpr std::string_view kSliceChecksumType("PAR 2.0\0IFSC\0\0\0\0", 16);
constexpr std::string_view kRecoverySliceType("PAR 2.0\0RecvSlic", 16);
constexpr std::string_view kCreatorType("PAR 2.0\0Creator\0", 16);
constexpr std::string_view kUnicodeNameType("PAR 2.0\0UniFileN", 16);

// Large enough that a search costs a read per MiB, small enough to stay in
// cache.
constexpr std::size_t kWindowLength = std::size_t(1) << 20;
constexpr std::uint64_t kBudgetBeyondSize = std::uint64_t(16) << 20;

std::uint64_t Little64(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::uint32_t Little32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
           | std::uint32_t(bytes[3]) << 24;
}

Par2Hash HashAt(const unsigned char* bytes)
{
    Par2Hash hash;
    std::memcpy(hash.data(), bytes, hash.size());
    return hash;
}

bool IsType(const unsigned char* type, std::string_view wanted)
{
    return std::memcmp(type, wanted.data(), wanted.size()) == 0;
}

// The cap of a type the scan loads; none for the others.
std::optional<std::uint64_t> CapOf(const unsigned char* type)
{
    if (IsType(type, kMainType))
        return kPar2MainPacketCap;
    if (IsType(type, kDescriptionType))
        return kPar2DescriptionPacketCap;
    if (IsType(type, kSliceChecksumType))
        return kPar2SliceChecksumPacketCap;
    if (IsType(type, kUnicodeNameType))
        return kPar2UnicodeNamePacketCap;
    if (IsType(type, kCreatorType))
        return kPar2CreatorPacketCap;
    return std::nullopt;
}

// Reads of one file, through a window for the search and the headers, each
// byte charged to the budget.
class PacketReader final {
public:
    PacketReader(int fd, std::uint64_t size, std::uint64_t allowed) : fd_(fd), size_(size), allowed_(allowed) {}

    std::uint64_t Used() const { return used_; }
    bool Stopped() const { return stopped_; }

    // The first packet start at or after `from` with room for a header.
    std::optional<std::uint64_t> FindMagic(std::uint64_t from)
    {
        for (;;) {
            if (from >= size_ || size_ - from < kPar2PacketHeaderLength)
                return std::nullopt;
            if (from < windowStart_ || from + kMagic.size() > windowStart_ + window_.size()) {
                // Where a packet was jumped over, the next one mostly starts
                // just after it: its magic is read alone rather than a
                // window of the recovery data after it, so that a volume's
                // packets cost their headers and no more.
                unsigned char magic[kMagic.size()];
                if (!window_.empty() && from >= windowStart_ + window_.size()) {
                    if (!ReadAt(from, magic, sizeof magic))
                        return std::nullopt;
                    if (std::equal(kMagic.begin(), kMagic.end(), magic))
                        return from;
                }
                // A packet starts with bytes that are not zero, so none starts
                // in a hole.
                const off_t data = ::lseek(fd_, off_t(from), SEEK_DATA);
                if (data < 0 && errno == ENXIO)
                    return std::nullopt;
                if (data > 0 && std::uint64_t(data) > from) {
                    from = std::uint64_t(data);
                    continue;
                }
                if (!Fill(from))
                    return std::nullopt;
            }
            const auto begin = window_.begin() + std::ptrdiff_t(from - windowStart_);
            const auto found = std::search(begin, window_.end(), kMagicSearcher);
            if (found != window_.end())
                return windowStart_ + std::uint64_t(found - window_.begin());
            if (windowStart_ + window_.size() >= size_)
                return std::nullopt;
            from = windowStart_ + window_.size() - (kMagic.size() - 1);
        }
    }

    // A packet to be checked, `length` bytes at `offset` within the file,
    // read and charged whole even where the window holds it: the digest of
    // every candidate costs its length, and a file of overlapping
    // candidates must spend the budget rather than time.
    bool ReadPacket(std::uint64_t offset, unsigned char* out, std::size_t length)
    {
        return ReadAt(offset, out, length);
    }

    // `length` bytes at `offset`, which the caller has found within the
    // file: from the window where it holds them, else read alone.
    bool Copy(std::uint64_t offset, unsigned char* out, std::size_t length)
    {
        if (offset < windowStart_ || offset + length > windowStart_ + window_.size())
            return ReadAt(offset, out, length);
        std::memcpy(out, window_.data() + (offset - windowStart_), length);
        return true;
    }

private:
    bool Fill(std::uint64_t offset)
    {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kWindowLength, size_ - offset));
        window_.resize(length);
        windowStart_ = offset;
        if (ReadAt(offset, window_.data(), length))
            return true;
        window_.clear();
        return false;
    }

    bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t length)
    {
        if (stopped_ || length > allowed_ - used_) {
            stopped_ = true;
            return false;
        }
        used_ += length;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd_, out + done, length - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                stopped_ = true;
                return false;
            }
            done += std::size_t(got);
        }
        return true;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t allowed_;
    std::uint64_t used_ = 0;
    bool stopped_ = false;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
};

// Takes a checked packet's body into `into`; false where the body is not
// what its type holds.
bool TakePacket(const std::vector<unsigned char>& packet, Par2Packets& into)
{
    const unsigned char* header = packet.data();
    const unsigned char* body = header + kPar2PacketHeaderLength;
    const std::size_t bodyLength = packet.size() - kPar2PacketHeaderLength;
    const Par2Hash setId = HashAt(header + 32);
    const unsigned char* type = header + 48;
    if (IsType(type, kMainType)) {
        if (bodyLength < 12 || (bodyLength - 12) % 16 != 0)
            return false;
        Par2MainPacket main{setId, Little64(body), {}, {}};
        const std::size_t ids = (bodyLength - 12) / 16;
        const std::uint32_t recovering = Little32(body + 8);
        if (main.sliceSize == 0 || main.sliceSize % 4 != 0 || recovering > ids)
            return false;
        for (std::size_t i = 0; i < ids; ++i)
            (i < recovering ? main.recoveryFiles : main.otherFiles).push_back(HashAt(body + 12 + 16 * i));
        // Each list is sorted, which keeps a file from being listed twice,
        // and no file is in both. The ids are sorted as the format's
        // integers are read, little-endian: from their last byte.
        const auto before = [](const Par2Hash& a, const Par2Hash& b) {
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        };
        const auto ascending = [&](const std::vector<Par2Hash>& list) {
            return std::adjacent_find(list.begin(), list.end(),
                                      [&](const Par2Hash& a, const Par2Hash& b) { return !before(a, b); })
                   == list.end();
        };
        std::vector<Par2Hash> both;
        std::set_intersection(main.recoveryFiles.begin(), main.recoveryFiles.end(), main.otherFiles.begin(),
                              main.otherFiles.end(), std::back_inserter(both), before);
        if (!ascending(main.recoveryFiles) || !ascending(main.otherFiles) || !both.empty())
            return false;
        into.mains.push_back(std::move(main));
        return true;
    }
    if (IsType(type, kDescriptionType)) {
        if (bodyLength < 56)
            return false;
        into.descriptions.push_back({setId, HashAt(body), HashAt(body + 16), HashAt(body + 32), Little64(body + 48),
                                     std::string(reinterpret_cast<const char*>(body + 56), bodyLength - 56)});
        return true;
    }
    if (IsType(type, kSliceChecksumType)) {
        if (bodyLength < 16 || (bodyLength - 16) % 20 != 0)
            return false;
        Par2SliceChecksumPacket checksums{setId, HashAt(body), {}};
        for (std::size_t at = 16; at < bodyLength; at += 20)
            checksums.slices.push_back({HashAt(body + at), Little32(body + at + 16)});
        into.sliceChecksums.push_back(std::move(checksums));
        return true;
    }
    if (IsType(type, kCreatorType)) {
        into.creators.push_back({setId, std::string(reinterpret_cast<const char*>(body), bodyLength)});
        return true;
    }
    // A Unicode name is checked and passed by: a file is matched by the
    // bytes of its description's name, the one every client writes.
    return bodyLength >= 16;
}

}  // namespace

Par2Hash Par2Md5(const void* bytes, std::size_t length)
{
    Par2Hash digest{};
    unsigned int written = 0;
    if (::EVP_Digest(bytes, length, digest.data(), &written, ::EVP_md5(), nullptr) != 1 || written != digest.size())
        digest.fill(0);
    return digest;
}

void ScanPar2Packets(int fd, const std::string& name, std::uint64_t& budget, Par2Packets& into)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) {
        into.incomplete = true;
        return;
    }
    const std::uint64_t size = std::uint64_t(status.st_size);
    const std::uint64_t ownShare =
        size > (UINT64_MAX - kBudgetBeyondSize) / 2 ? UINT64_MAX : 2 * size + kBudgetBeyondSize;
    PacketReader reader(fd, size, std::min(budget, ownShare));
    // The format repeats the main packet in every file.
    std::set<Par2Hash> mainsHere;
    std::uint64_t from = 0;
    while (const std::optional<std::uint64_t> start = reader.FindMagic(from)) {
        const std::uint64_t at = *start;
        // Whatever goes wrong with this packet, the next is looked for just
        // past its magic: a length that lies cannot hide what follows.
        from = at + kMagic.size();
        unsigned char header[kPar2PacketHeaderLength];
        if (!reader.Copy(at, header, sizeof header))
            break;
        const std::uint64_t length = Little64(header + 8);
        if (length % 4 != 0 || length < kPar2PacketHeaderLength || length > size - at) {
            ++into.skipped;
            continue;
        }
        const unsigned char* type = header + 48;
        if (IsType(type, kRecoverySliceType)) {
            unsigned char exponent[4];
            if (length < kPar2PacketHeaderLength + sizeof exponent) {
                ++into.skipped;
                continue;
            }
            if (!reader.Copy(at + kPar2PacketHeaderLength, exponent, sizeof exponent))
                break;
            into.recoverySlices.push_back({HashAt(header + 32), Little32(exponent), name, at, length});
            // Its length is trusted unchecked: checking it would read the
            // data, which is what a volume is mostly made of. A lie hides
            // no more than the packets after it in this file, of which the
            // format has every file repeat the ones that matter.
            from = at + length;
            continue;
        }
        const std::optional<std::uint64_t> cap = CapOf(type);
        if (!cap || length > *cap) {
            ++into.skipped;
            continue;
        }
        std::vector<unsigned char> packet(static_cast<std::size_t>(length));
        if (!reader.ReadPacket(at, packet.data(), packet.size()))
            break;
        if (Par2Md5(packet.data() + 32, packet.size() - 32) != HashAt(header + 16) || !TakePacket(packet, into)) {
            ++into.skipped;
            continue;
        }
        if (IsType(type, kMainType) && mainsHere.insert(HashAt(header + 32)).second)
            into.mainFiles.push_back({HashAt(header + 32), name});
        from = at + length;
    }
    if (reader.Stopped())
        into.incomplete = true;
    budget -= reader.Used();
}

}  // namespace rennox::platform
