#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace rennox::testing {

// PAR 2.0 packets made here, digests by OpenSSL itself, for inputs no tool
// would make.
using Md5 = std::array<unsigned char, 16>;

inline Md5 Md5Of(std::string_view bytes)
{
    Md5 digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

inline std::string Bytes(const Md5& hash) { return std::string(hash.begin(), hash.end()); }

inline std::string Little64(std::uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(char(value >> (8 * i) & 0xff));
    return bytes;
}

inline std::string Little32(std::uint32_t value) { return Little64(value).substr(0, 4); }

inline constexpr std::string_view kMainType("PAR 2.0\0Main\0\0\0\0", 16);
inline constexpr std::string_view kDescriptionType("PAR 2.0\0FileDesc", 16);
inline constexpr std::string_view kSliceChecksumType("PAR 2.0\0IFSC\0\0\0\0", 16);
inline constexpr std::string_view kRecoverySliceType("PAR 2.0\0RecvSlic", 16);
inline constexpr std::string_view kCreatorType("PAR 2.0\0Creator\0", 16);
inline constexpr std::string_view kMagic("PAR2\0PKT", 8);

// A whole packet, its body padded with zeros to a multiple of 4, its length
// and digest right.
inline std::string Packet(const Md5& setId, std::string_view type, std::string body)
{
    body.resize((body.size() + 3) / 4 * 4, '\0');
    const std::string hashed = Bytes(setId) + std::string(type) + body;
    return std::string(kMagic) + Little64(32 + hashed.size()) + Bytes(Md5Of(hashed)) + hashed;
}

// Recovery data not what the set was made with: a byte of the first
// recovery packet in `volume`'s bytes altered, and where `disguised`, its
// packet's digest written anew to match, so that only what it rebuilds can
// tell. False where the bytes hold no recovery packet.
inline bool AlterRecoveryData(std::string& volume, bool disguised)
{
    const std::size_t type = volume.find(std::string(kRecoverySliceType));
    if (type == std::string::npos || type < 48)
        return false;
    const std::size_t start = type - 48;
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = length << 8 | std::uint8_t(volume[start + 8 + std::size_t(i)]);
    if (length < 68 + 1001 || start + length > volume.size())
        return false;
    volume[start + 68 + 1000] ^= 1;
    if (disguised) {
        const Md5 digest = Md5Of(std::string_view(volume).substr(start + 32, length - 32));
        std::copy(digest.begin(), digest.end(), volume.begin() + std::ptrdiff_t(start + 16));
    }
    return true;
}

struct DescribedFile {
    std::string name;
    std::string md5;
    std::string md5Of16k;
    std::uint64_t length = 0;
};

inline Md5 FileIdOf(const DescribedFile& file) { return Md5Of(file.md5Of16k + Little64(file.length) + file.name); }

inline std::string DescriptionPacket(const Md5& setId, const DescribedFile& file)
{
    return Packet(setId, kDescriptionType,
                  Bytes(FileIdOf(file)) + file.md5 + file.md5Of16k + Little64(file.length) + file.name);
}

// The ids sorted as the format has them, as little-endian integers.
inline std::string MainBody(std::uint64_t sliceSize, std::vector<Md5> recoveryFiles, std::vector<Md5> otherFiles = {})
{
    const auto before = [](const Md5& a, const Md5& b) {
        return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    };
    std::sort(recoveryFiles.begin(), recoveryFiles.end(), before);
    std::sort(otherFiles.begin(), otherFiles.end(), before);
    std::string body = Little64(sliceSize) + Little32(std::uint32_t(recoveryFiles.size()));
    for (const Md5& id : recoveryFiles)
        body += Bytes(id);
    for (const Md5& id : otherFiles)
        body += Bytes(id);
    return body;
}

// A set of empty files of these names, no slices to check: its packets, the
// set id the MD5 of its main packet's body, as clients make it.
inline std::string EmptyFilesSet(const std::vector<std::string>& names, Md5* setIdOut = nullptr)
{
    std::vector<Md5> ids;
    std::vector<DescribedFile> files;
    for (const std::string& name : names) {
        files.push_back({name, Bytes(Md5Of("")), Bytes(Md5Of("")), 0});
        ids.push_back(FileIdOf(files.back()));
    }
    const std::string body = MainBody(16384, ids);
    const Md5 setId = Md5Of(body);
    if (setIdOut)
        *setIdOut = setId;
    std::string packets = Packet(setId, kMainType, body);
    for (const DescribedFile& file : files)
        packets += DescriptionPacket(setId, file);
    return packets + Packet(setId, kCreatorType, "Rennox tests");
}

}  // namespace rennox::testing
