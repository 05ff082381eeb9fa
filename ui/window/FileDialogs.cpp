#include "ui/window/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <filesystem>
#include <system_error>

#include "ui/text/PathText.h"
#include "ui/text/Texts.h"

namespace rennox::ui {

namespace {

// Qt's dialog looks a chosen name up through its own encoding, which turns
// bytes that are not UTF-8 into U+FFFD: to it, a file so named is not
// there. Such a file is looked up here by its very bytes; whatever Qt finds
// by itself, and whatever names nothing or a folder, Qt decides as ever.
class PathDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        std::error_code unknown;
        const std::filesystem::file_status found = std::filesystem::status(PathBytes(chosen), unknown);
        if (chosen.isEmpty() || QFileInfo::exists(chosen) || !std::filesystem::exists(found)
            || std::filesystem::is_directory(found)) {
            QFileDialog::accept();
            return;
        }
        // What Qt asks, in its words, before a file it can see is replaced.
        if (acceptMode() == AcceptSave && !testOption(DontConfirmOverwrite)
            && QMessageBox::warning(
                   this, windowTitle(),
                   QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(chosen).fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
        QDialog::accept();
    }
};

std::optional<std::string> Run(QFileDialog& dialog)
{
    dialog.setNameFilter(QString::fromUtf8(kAllFilesFilter));
    // Qt's own dialog behaves alike on every desktop, and the program can
    // close it from within (the tests do).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return PathBytes(dialog.selectedFiles().constFirst());
}

}  // namespace

std::optional<std::string> FileDialogs::ChooseSourceFile()
{
    PathDialog dialog(&owner_, QString::fromUtf8(kChooseSourceTitle));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog);
}

std::optional<std::string> FileDialogs::ChooseOutputFile(const std::string& current)
{
    PathDialog dialog(&owner_, QString::fromUtf8(kChooseOutputTitle));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(PathText(current));
    return Run(dialog);
}

}  // namespace rennox::ui
