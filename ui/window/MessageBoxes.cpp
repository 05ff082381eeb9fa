#include "ui/window/MessageBoxes.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

namespace {

const QString Caption = QString::fromUtf8(kProgramName);

void Show(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, Caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// A question's lines end where its phrases do. Japanese may break between
// any two characters, and Qt makes a box no wider than half the screen
// unless its text asks for more: the box is made as wide as its widest line,
// so that Qt breaks none, up to most of the screen.
void FitWidestLine(QMessageBox& box)
{
    auto* const label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    const QFontMetricsF metrics(label->font());
    qreal widest = 0;
    for (const QString& line : box.text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* const screen = box.screen();
    const int most = screen ? screen->availableGeometry().width() * 4 / 5 : int(std::ceil(widest));
    label->setMinimumWidth(std::min(int(std::ceil(widest)) + 1, most));
}

}  // namespace

void MessageBoxes::ShowMessage(const std::string& text)
{
    if (!silenced_)
        Show(QMessageBox::NoIcon, ShownText(text));
}

bool MessageBoxes::AskYesNo(const std::string& question)
{
    if (silenced_)
        return false;
    QMessageBox box(QMessageBox::NoIcon, Caption, ShownText(question), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Texts of their own, since Qt's would follow the translation installed.
    QPushButton* const yes = box.addButton(QString::fromUtf8(kYes), QMessageBox::YesRole);
    QPushButton* const no = box.addButton(QString::fromUtf8(kNo), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    FitWidestLine(box);
    box.exec();
    return box.clickedButton() == yes;
}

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
