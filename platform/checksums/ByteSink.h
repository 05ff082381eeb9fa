#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/process/Failure.h"

namespace rennox::platform {

// Takes bytes in order, in pieces of any size, to check or digest them: a
// copy read back feeds each of its sinks from a thread of its own.
class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    virtual ~ByteSink() = default;

    // False where the bytes could not be taken in: what the sink says of
    // them then stands for nothing.
    [[nodiscard]] virtual bool Add(const void* bytes, std::size_t length) = 0;
};

// Feeds every sink, in turn, `length` bytes of `fd` from `at`, read a piece
// at a time. Fails where a read fails or ends short, or a sink refuses.
Expected<> FeedFrom(int fd, std::int64_t at, std::int64_t length, const std::vector<ByteSink*>& sinks);

}  // namespace rennox::platform
