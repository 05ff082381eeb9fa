#pragma once

#include <QFont>

namespace rennox::ui {

// The face and size both windows are drawn in: "ＭＳ Ｐゴシック" at a
// character height of 12 pixels (a substitute face stands in where it is
// missing).
QFont FormFont();

}  // namespace rennox::ui
