#pragma once

#include <cstdint>
#include <string>

namespace rennox::core {

// A number of bytes as a message shows it: the exact count with its digits
// grouped by threes, the word for bytes (kBytesAtLeast where the count is
// only a lower bound), and from 1 KiB on the size in the largest binary unit
// that fits, to a tenth where the tenth is not zero, in brackets:
// "29,360,128 バイト (28 MiB)". Eleven digits are hard to read as a size.
std::string ByteCountText(std::int64_t bytes, bool atLeast = false);

}  // namespace rennox::core
