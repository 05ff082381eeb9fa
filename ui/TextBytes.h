#pragma once

#include <QString>
#include <string_view>

namespace rennox::ui {

// Text from the core (UTF-8, paths as the system gave them) for the screen.
// Bytes that are not UTF-8 show as replacement characters; the core keeps
// them as they were.
inline QString FromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace rennox::ui
