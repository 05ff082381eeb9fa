/*
 * Builds a main window with just a title and a starting size.
 */
#include "ui/Unit1.h"

namespace rennox::ui {

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Rennox"));
    resize(497, 277);
}

TForm1::~TForm1() = default;

}  // namespace rennox::ui
