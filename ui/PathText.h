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

}  // namespace rennox::ui
