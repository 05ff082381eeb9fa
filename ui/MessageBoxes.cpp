#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/PathText.h"

namespace rennox::ui {

namespace {

const QString Caption = QStringLiteral("Rennox");

void Show(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, Caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void MessageBoxes::ShowMessage(const std::string& text) { Show(QMessageBox::NoIcon, ShownText(text)); }

void ShowException(std::string_view message) { Show(QMessageBox::Critical, ShownText(ExceptionText(message))); }

std::string ExceptionText(std::string_view message)
{
    std::string text(message);
    if (text.empty())
        return text;
    const auto last = static_cast<unsigned char>(text.back());
    if (last >= 0x80 || last > '.')
        text += '.';
    return text;
}

}  // namespace rennox::ui
