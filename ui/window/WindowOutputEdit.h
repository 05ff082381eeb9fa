#pragma once

#include <QtGlobal>

#include "core/ports/UserPorts.h"

class QLineEdit;

namespace rennox::ui {

// The output edit as the core sees it: its text, however it got there.
class WindowOutputEdit final : public core::OutputEdit {
public:
    explicit WindowOutputEdit(QLineEdit& edit) : edit_(edit) {}
    Q_DISABLE_COPY_MOVE(WindowOutputEdit)

    std::string Text() const override;
    void SetText(const std::string& text) override;

private:
    QLineEdit& edit_;
};

}  // namespace rennox::ui
