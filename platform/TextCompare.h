#pragma once

#include <string>

namespace rennox::platform {

// The user's locale collation with letter case ignored: negative, 0 or
// positive. Texts that are not valid UTF-8 compare by their decoded text
// (replacement characters) and, where that ties, by their bytes, so the order
// stays total.
int CompareIgnoringCase(const std::string& left, const std::string& right);

}  // namespace rennox::platform
