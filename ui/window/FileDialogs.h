#pragma once

#include <QtGlobal>
#include <optional>
#include <string>

class QWidget;

namespace rennox::ui {

// The open dialog of "追加" and the save dialog of "参照".
class FileDialogs final {
public:
    explicit FileDialogs(QWidget& owner) : owner_(owner) {}
    Q_DISABLE_COPY_MOVE(FileDialogs)

    // The file the user picked to add, or nothing when cancelled.
    std::optional<std::string> ChooseSourceFile();
    // The output file the user picked, starting from the current text, or
    // nothing when cancelled.
    std::optional<std::string> ChooseOutputFile(const std::string& current);

private:
    QWidget& owner_;
};

}  // namespace rennox::ui
