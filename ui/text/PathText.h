#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace rennox::ui {

// Path bytes as text that can be edited and read back as the very same
// bytes. UTF-8 shows as itself; a byte that is not part of valid UTF-8
// becomes a lone low surrogate (U+DC80 to U+DCFF), which no typed text can
// hold, and turns back into that byte.
QString PathText(std::string_view bytes);
std::string PathBytes(const QString& text);

// Text from the core (UTF-8, paths as the system gave them) that is only
// shown, never read back. Bytes that are not UTF-8 show as replacement
// characters, the sign users know for a name that cannot be read; the core
// keeps them as they were.
QString ShownText(std::string_view bytes);

}  // namespace rennox::ui
