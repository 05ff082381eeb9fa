/*
 * Asks for a source or an output file in a modal dialog. Each method sets up its own dialog and
 * passes it to Run(), which adds the shared settings, waits for the answer and returns the chosen
 * path as bytes, or nothing if the dialog was cancelled.
 */
#include "ui/FileDialogs.h"

#include <QFile>
#include <QFileDialog>

namespace rennox::ui {

namespace {

std::optional<std::string> Run(QFileDialog& dialog)
{
    dialog.setNameFilter(QStringLiteral("全てのファイル (*)"));
    // Qt's own dialog behaves alike on every desktop, and the program can
    // close it from within (the tests do).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

}  // namespace

std::optional<std::string> FileDialogs::ChooseSourceFile()
{
    QFileDialog dialog(&owner_, QStringLiteral("追加するファイルを選択して下さい"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog);
}

std::optional<std::string> FileDialogs::ChooseOutputFile(const std::string& current)
{
    QFileDialog dialog(&owner_, QStringLiteral("出力するファイル名を指定して下さい"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that doesn't exist yet, as an output file usually doesn't.
    dialog.setFileMode(QFileDialog::AnyFile);
    // decodeName() reverses the encodeName() in Run().
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(current)));
    return Run(dialog);
}

}  // namespace rennox::ui
