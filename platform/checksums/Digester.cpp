/*
 * Computes a digest over bytes added in pieces, through ISA-L for CRC32 and through OpenSSL for
 * the other algorithms. The constructor makes the choice once, by whether the algorithm has a tag;
 * afterwards a null context is what sends Add, Restart and Finish down the CRC32 path.
 */
#include "platform/checksums/Digester.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <isa-l/crc.h>
#include <openssl/evp.h>

namespace rennox::platform {

struct Digester::State {
    explicit State(HashAlgorithm algorithm) : algorithm(algorithm) {}
    // Both calls accept null, as they get for CRC32 or when the constructor throws partway: state_
    // is complete by then, so it is still destroyed.
    ~State()
    {
        EVP_MD_CTX_free(context);
        EVP_MD_free(method);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    HashAlgorithm algorithm;
    std::uint32_t crc = 0;
    EVP_MD* method = nullptr;
    EVP_MD_CTX* context = nullptr;
};

Digester::Digester(HashAlgorithm algorithm) : state_(std::make_unique<State>(algorithm))
{
    const char* name = TraitsOf(algorithm).tag;
    if (name == nullptr)
        return;
    state_->method = EVP_MD_fetch(nullptr, name, nullptr);
    state_->context = EVP_MD_CTX_new();
    // Only a system whose OpenSSL is set up to refuse the algorithm (FIPS
    // mode, for MD5) or out of memory gets here.
    if (state_->method == nullptr || state_->context == nullptr
        || EVP_DigestInit_ex(state_->context, state_->method, nullptr) != 1)
        throw std::runtime_error(std::string("OpenSSL cannot take ") + AlgorithmName(algorithm) + " digests here");
}

Digester::~Digester() = default;

bool Digester::Add(const void* bytes, std::size_t length)
{
    if (state_->context != nullptr)
        return EVP_DigestUpdate(state_->context, bytes, length) == 1;
    // The running value goes back in as the seed, so the pieces give the same result as one call
    // over all the bytes.
    state_->crc = ::crc32_gzip_refl(state_->crc, static_cast<const unsigned char*>(bytes), length);
    return true;
}

bool Digester::Restart()
{
    state_->crc = 0;
    return state_->context == nullptr || EVP_DigestInit_ex(state_->context, state_->method, nullptr) == 1;
}

std::optional<std::vector<unsigned char>> Digester::Finish()
{
    std::vector<unsigned char> digest(DigestLength(state_->algorithm));
    if (state_->context != nullptr) {
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
            return std::nullopt;
        return digest;
    }
    // Most significant byte first: for 0x12345678 the shifts are 24, 16, 8 and 0, giving 12 34 56
    // 78.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(state_->crc >> (8 * (digest.size() - 1 - i)));
    return digest;
}

}  // namespace rennox::platform
