#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/checksums/ByteSink.h"
#include "platform/checksums/HashAlgorithm.h"

namespace rennox::platform {

// A digest taken piece by piece.
class Digester final : public ByteSink {
public:
    explicit Digester(HashAlgorithm algorithm);
    ~Digester() override;

    // False where OpenSSL failed to take the bytes: the digest then stands
    // for nothing, and is not to be finished.
    [[nodiscard]] bool Add(const void* bytes, std::size_t length) override;
    // The digest of everything added, DigestLength bytes; nothing where
    // OpenSSL failed to finish it, which no checksum may be found to match.
    // Called once, last, or before Restart.
    std::optional<std::vector<unsigned char>> Finish();
    // Starts a digest afresh, as a new digester would, without fetching the
    // algorithm again: one digester serves many short digests in a row.
    // False where OpenSSL could not, and then nothing may be added.
    [[nodiscard]] bool Restart();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rennox::platform
