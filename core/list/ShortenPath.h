#pragma once

#include <string>

#include "core/ports/UserPorts.h"

namespace rennox::core {

// The path as it fits a column of the given width: leading folders give way
// to "..." one at a time while the root stays in front, then the
// root goes, then only the name is left (which may still be too wide).
//   /home/u/Logs/app.log -> /.../u/Logs/app.log -> /.../Logs/app.log
//   -> /.../app.log -> .../app.log -> app.log
std::string ShortenPath(const std::string& path, int width, const TextMeasure& measure);

}  // namespace rennox::core
