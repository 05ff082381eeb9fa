#pragma once

#include <cstddef>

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

}  // namespace rennox::platform
