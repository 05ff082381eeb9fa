#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

#include "core/join/Join.h"
#include "core/list/SourceList.h"
#include "ui/join/JoinNotifier.h"
#include "ui/join/LauncherProgress.h"
#include "ui/join/WindowJoinPanel.h"
#include "ui/window/DroppedPaths.h"
#include "ui/window/FileDialogs.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/WindowOutputEdit.h"

class QMimeData;

namespace Ui {
class TForm1;
}

namespace rennox::ui {

class SourceListModel;
class TForm4;

// The main window. Every handler hands its event to the source list, the
// output name or the join and shows what they report back.
class TForm1 final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The box that "バージョン情報" shows; it is made after this window.
    void SetAboutBox(TForm4* aboutBox);

    bool Joining() const { return joiner_.Joining(); }
    // "実行" is asking, telling or joining.
    bool Busy() const { return joiner_.Busy(); }
    core::SourceList& Sources() { return sources_; }
    WindowJoinPanel& JoinPanel() { return joinPanel_; }

    void Button1Click();
    void Button2Click();
    void Edit1KeyPress();
    void Button3Click();
    void Button4Click();
    void Button7Click();
    void WMDropFiles(const std::vector<DroppedEntry>& drop);
    void Button5Click();
    void Button6Click();
    void ListView1ColumnClick(int column);
    void ListView1Resize();
    void About1Click();
    void Exit1Click();
    void FormCloseQuery(bool& CanClose) const;

    // A close request from outside the window (a signal, the session):
    // refused while a join writes its files, as the close box is; otherwise
    // the window closes, the messages and dialogs open over it included.
    void CloseOnRequest();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpListView();
    void SetUpAnchors();
    void Connect();
    void FitNameColumn();
    void ShowSelection();
    void SelectFromView();
    bool AcceptsDrop(const QMimeData& drop) const;

    std::unique_ptr<Ui::TForm1> ui_;
    MessageBoxes messages_;
    FileDialogs dialogs_;
    WindowOutputEdit outputEdit_;
    core::SourceList sources_;
    std::unique_ptr<SourceListModel> model_;
    WindowJoinPanel joinPanel_;
    core::Joiner joiner_;
    JoinNotifier notifier_;
    LauncherProgress launcher_;
    TForm4* aboutBox_ = nullptr;
    // Closing waits for the join's last messages to unwind.
    bool closeWhenIdle_ = false;
};

}  // namespace rennox::ui
