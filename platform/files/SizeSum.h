#pragma once

#include <cstdint>
#include <limits>

namespace rennox::platform {

// The largest size a file can be told to have. Sums of sizes stop there:
// a sum that wrapped round would turn a join too large for any file into a
// small or negative one that passes every check.
inline constexpr std::int64_t kLargestSize = std::numeric_limits<std::int64_t>::max();

// a + b for sizes, which are never below zero; kLargestSize where the true
// sum is that or more.
constexpr std::int64_t AddSizes(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kLargestSize : sum;
}

}  // namespace rennox::platform
