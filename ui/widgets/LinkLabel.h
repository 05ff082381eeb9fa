#pragma once

#include <QLabel>

namespace rennox::ui {

// A static text that works as a link: a click on it, or a press by an
// assistive tool, says `clicked`. Assistive tools see a link whose value is
// its address (the text shown) and which can be pressed.
class LinkLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkLabel)

public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace rennox::ui
