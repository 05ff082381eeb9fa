#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm4;
}

namespace rennox::ui {

// The address that the About box links to.
extern const char* const SupportAddress;

// The About box: name, version, copyright and the link to the support page.
class TForm4 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm4)

public:
    // mainWindow is the window the box is shown over.
    explicit TForm4(QWidget* mainWindow);
    ~TForm4() override;

    int exec() override;

    void FormCreate();
    void StaticText5Click();

private:
    void FitStaticTexts();

    std::unique_ptr<Ui::TForm4> ui_;
    bool placed_ = false;
};

}  // namespace rennox::ui
