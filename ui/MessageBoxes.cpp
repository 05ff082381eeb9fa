/*
 * Shows modal boxes over the active window, as plain text so that markup in a message appears as
 * typed. ShowMessage and AskYesNo put up no box while silenced_ is set; ShowException does not
 * consult it, and has ExceptionText finish the sentence first.
 */
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "ui/PathText.h"
#include "ui/Texts.h"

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

}  // namespace

void MessageBoxes::ShowMessage(const std::string& text)
{
    if (!silenced_)
        Show(QMessageBox::NoIcon, ShownText(text));
}

bool MessageBoxes::AskYesNo(const std::string& question)
{
    // With nobody to ask, the answer is no, the same as Escape gives below.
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
    box.exec();
    return box.clickedButton() == yes;
}

void ShowException(std::string_view message) { Show(QMessageBox::Critical, ShownText(ExceptionText(message))); }

std::string ExceptionText(std::string_view message)
{
    std::string text(message);
    if (text.empty())
        return text;
    // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed. "disk full"
    // ends in 'l', which is above '.', and gains a full stop; "failed." stays as it is.
    const auto last = static_cast<unsigned char>(text.back());
    if (last >= 0x80 || last > '.')
        text += '.';
    return text;
}

}  // namespace rennox::ui
