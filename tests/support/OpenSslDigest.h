#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <openssl/evp.h>

namespace rennox::testing {

// SHA-256 of the bytes, in hex as sha256sum prints it, by OpenSSL itself
// rather than through the program's own digesters.
inline std::string OpenSslSha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

// The same of a file's bytes as they are now; none when it cannot be read.
inline std::optional<std::string> OpenSslSha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return OpenSslSha256(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace rennox::testing
