/*
 * Steps and compares numbers as digit text, so length never overflows; apart from AllDigits, the
 * functions take it that they are given digits alone.
 */
#include "core/parts/DecimalText.h"

#include <algorithm>

namespace rennox::core {

namespace {

std::string_view WithoutLeadingZeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

}  // namespace

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int CompareDecimal(std::string_view a, std::string_view b)
{
    a = WithoutLeadingZeros(a);
    b = WithoutLeadingZeros(b);
    // Without leading zeros the longer text is the larger number: "010" against "9" becomes "10"
    // against "9".
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

std::string NextDecimal(std::string_view digits, std::size_t width)
{
    std::string next(digits);
    auto digit = next.rbegin();
    // Trailing nines roll to zero and the digit before them takes the carry: "099" gives "100";
    // "99" runs out of digits and grows.
    for (; digit != next.rend() && *digit == '9'; ++digit)
        *digit = '0';
    if (digit == next.rend())
        next.insert(next.begin(), '1');
    else
        ++*digit;
    if (next.size() < width)
        next.insert(0, width - next.size(), '0');
    return next;
}

std::string PreviousDecimal(std::string_view digits)
{
    if (WithoutLeadingZeros(digits).empty())
        return {};
    std::string previous(digits);
    auto digit = previous.rbegin();
    // Stops within the text, since zero has returned above: "100" gives "099".
    for (; *digit == '0'; ++digit)
        *digit = '9';
    --*digit;
    return previous;
}

}  // namespace rennox::core
