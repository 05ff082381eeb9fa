/*
 * Declares the main window, a QMainWindow that can be neither copied nor moved.
 */
#pragma once

#include <QMainWindow>

namespace rennox::ui {

class TForm1 final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;
};

}  // namespace rennox::ui
