#pragma once

#include <cstddef>

namespace rennox::platform {

// The checksums a checksum file may give, weakest first.
enum class HashAlgorithm { Crc32, Md5, Sha1, Sha256, Sha512 };

// Bytes of a digest; a CRC32's are its value, most significant byte first,
// as its hex text reads.
constexpr std::size_t DigestLength(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::Crc32:
        return 4;
    case HashAlgorithm::Md5:
        return 16;
    case HashAlgorithm::Sha1:
        return 20;
    case HashAlgorithm::Sha256:
        return 32;
    case HashAlgorithm::Sha512:
        return 64;
    }
    return 0;
}

// As the user knows it.
constexpr const char* AlgorithmName(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::Crc32:
        return "CRC32";
    case HashAlgorithm::Md5:
        return "MD5";
    case HashAlgorithm::Sha1:
        return "SHA-1";
    case HashAlgorithm::Sha256:
        return "SHA-256";
    case HashAlgorithm::Sha512:
        return "SHA-512";
    }
    return "";
}

}  // namespace rennox::platform
