#pragma once

#include <string>
#include <string_view>

namespace rennox::core {

// Numbers written as decimal digits in a name, kept as text: a name may
// carry more digits than any integer type holds.

bool AllDigits(std::string_view text);

// Below zero, zero or above zero as a is below, equal to or above b by
// value; leading zeros do not count.
int CompareDecimal(std::string_view a, std::string_view b);

// The number one above, padded with zeros to at least `width` digits.
std::string NextDecimal(std::string_view digits, std::size_t width);

// The number one below at the same width; empty when the number is zero.
std::string PreviousDecimal(std::string_view digits);

}  // namespace rennox::core
