/*
 * Sizes the font in pixels, so the screen's DPI does not change it.
 */
#include "ui/widgets/FormFont.h"

namespace rennox::ui {

QFont FormFont()
{
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    return font;
}

}  // namespace rennox::ui
