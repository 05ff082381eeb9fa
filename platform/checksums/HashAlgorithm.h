#pragma once

#include <cstddef>
#include <iterator>

namespace rennox::platform {

// The checksums a checksum file may give, weakest first.
enum class HashAlgorithm { Crc32, Md5, Sha1, Sha256, Sha512 };

struct HashAlgorithmTraits {
    HashAlgorithm algorithm;
    // As the user knows it.
    const char* name;
    // Bytes of a digest; a CRC32's are its value, most significant byte
    // first, as its hex text reads.
    std::size_t digestLength;
    // The tag md5sum --tag and BSD's tools write, which is also the name
    // OpenSSL fetches the algorithm by; none for CRC32, which OpenSSL does
    // not compute.
    const char* tag;
};

// In the enum's order.
inline constexpr HashAlgorithmTraits kHashAlgorithms[] = {
    {HashAlgorithm::Crc32, "CRC32", 4, nullptr},      {HashAlgorithm::Md5, "MD5", 16, "MD5"},
    {HashAlgorithm::Sha1, "SHA-1", 20, "SHA1"},       {HashAlgorithm::Sha256, "SHA-256", 32, "SHA256"},
    {HashAlgorithm::Sha512, "SHA-512", 64, "SHA512"},
};

constexpr const HashAlgorithmTraits& TraitsOf(HashAlgorithm algorithm)
{
    return kHashAlgorithms[static_cast<std::size_t>(algorithm)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kHashAlgorithms); ++i)
            if (static_cast<std::size_t>(kHashAlgorithms[i].algorithm) != i)
                return false;
        return std::size(kHashAlgorithms) == static_cast<std::size_t>(HashAlgorithm::Sha512) + 1;
    }(),
    "kHashAlgorithms holds every algorithm once, in the enum's order");

constexpr std::size_t DigestLength(HashAlgorithm algorithm) { return TraitsOf(algorithm).digestLength; }

constexpr const char* AlgorithmName(HashAlgorithm algorithm) { return TraitsOf(algorithm).name; }

}  // namespace rennox::platform
