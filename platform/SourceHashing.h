#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/HashAlgorithm.h"

namespace rennox::platform {

// A digest taken piece by piece.
class Digester final {
public:
    explicit Digester(HashAlgorithm algorithm);
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;
    ~Digester();

    HashAlgorithm Algorithm() const;
    void Add(const void* bytes, std::size_t length);
    // The digest of everything added; DigestLength(Algorithm()) bytes.
    // Called once, last.
    std::vector<unsigned char> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Hashes the first `length` bytes of an open file into each digester, on a
// thread of its own while the caller goes on; where no thread can be had,
// Wait does the work itself.
// It reads through a descriptor of its own, so the caller may close the
// file meanwhile; the digesters are the hashing's until Wait returns or the
// hashing is gone, and one given up on leaves its digesters part fed.
class SourceHashing final {
public:
    SourceHashing(int fd, std::int64_t length, std::vector<Digester*> digesters);
    SourceHashing(const SourceHashing&) = delete;
    SourceHashing& operator=(const SourceHashing&) = delete;
    // Stops the work under way at its next piece and waits for it: digests
    // nobody waits for are not worth the rest of a large source.
    ~SourceHashing();

    // True once every byte was read and added; false when reading failed
    // or the file ended sooner, logged. Asked again, gives the same answer.
    bool Wait();

private:
    bool Hash() const;

    // Kept here rather than in the work handed to std::async: where no thread
    // can be had, libstdc++ builds the deferred work from what the failed
    // thread's work was moved out of.
    const FileDescriptor file_;
    const std::int64_t length_;
    const std::vector<Digester*> digesters_;
    std::atomic<bool> stop_ = false;  // set when nobody waits for the digests any more
    bool succeeded_ = false;
    std::future<bool> done_;
};

}  // namespace rennox::platform
