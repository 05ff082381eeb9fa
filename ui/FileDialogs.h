#pragma once

#include <QtGlobal>

#include "core/UserPorts.h"

class QWidget;

namespace rennox::ui {

// The open dialog of "追加" and the save dialog of "参照".
class FileDialogs final : public core::FileChooser {
public:
    explicit FileDialogs(QWidget& owner) : owner_(owner) {}
    Q_DISABLE_COPY_MOVE(FileDialogs)

    std::optional<std::string> ChooseSourceFile() override;
    std::optional<std::string> ChooseOutputFile(const std::string& current) override;

private:
    QWidget& owner_;
};

}  // namespace rennox::ui
