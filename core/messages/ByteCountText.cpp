#include "core/messages/ByteCountText.h"

#include <array>
#include <cstddef>

#include "core/messages/Texts.h"

namespace rennox::core {

namespace {

std::string Grouped(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

// The size in the largest unit that fits, in tenths, rounded to the
// nearest; a count that rounds up to a whole next unit is told in that.
std::string InUnits(std::uint64_t bytes)
{
    std::size_t unit = 0;
    std::uint64_t size = 1024;
    while (unit + 1 < std::size(kByteUnits) && bytes >= size * 1024) {
        size *= 1024;
        ++unit;
    }
    std::uint64_t tenths = bytes / size * 10 + (bytes % size * 10 + size / 2) / size;
    if (tenths >= 10240 && unit + 1 < std::size(kByteUnits)) {
        size *= 1024;
        ++unit;
        tenths = bytes / size * 10 + (bytes % size * 10 + size / 2) / size;
    }
    std::string text = Grouped(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text + " " + kByteUnits[unit];
}

}  // namespace

std::string ByteCountText(std::int64_t bytes, bool atLeast)
{
    const auto count = static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes);
    std::string text = Grouped(count) + (atLeast ? kBytesAtLeast : kBytes);
    if (count >= 1024)
        text += " (" + InUnits(count) + ")";
    return text;
}

}  // namespace rennox::core
