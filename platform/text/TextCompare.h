#pragma once

#include <string>

namespace rennox::platform {

// The user's locale collation with letter case ignored and nothing else:
// negative, 0 or positive. Width, kana, accents and compatibility forms all
// make a difference ("Ａ" is not "A", "ｻｲｽﾞ" not "サイズ", "あ" not "ア"). Texts that are not valid UTF-8 compare by
// their decoded text (replacement characters) and, where that ties, by their bytes, so the order stays total.
int CompareIgnoringCase(const std::string& left, const std::string& right);

}  // namespace rennox::platform

#include <cstddef>
#include <string_view>
#include <vector>

namespace rennox::platform {

// For each text its place in the order of CompareIgnoringCase, equal texts
// sharing one rank. Faster than sorting with CompareIgnoringCase when there
// are many texts, since each is turned into a collation key only once.
std::vector<std::size_t> RanksIgnoringCase(const std::vector<std::string_view>& texts);

}  // namespace rennox::platform
