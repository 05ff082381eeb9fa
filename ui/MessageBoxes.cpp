#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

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

void MessageBoxes::ShowMessage(const std::string& text)
{
    Show(QMessageBox::NoIcon, QString::fromUtf8(text));
}

void ShowException(std::string_view message)
{
    const std::string text = ExceptionText(message);
    Show(QMessageBox::Critical, QString::fromUtf8(text.data(), qsizetype(text.size())));
}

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
