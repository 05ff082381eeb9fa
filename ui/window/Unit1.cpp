#include "ui/window/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "core/list/Sorting.h"
#include "ui/text/PathText.h"
#include "ui/widgets/Anchors.h"
#include "ui/widgets/EnterPressesButton.h"
#include "ui/widgets/FormFont.h"
#include "ui/widgets/KeyPressWatcher.h"
#include "ui/widgets/UserInput.h"
#include "ui/window/DroppedPaths.h"
#include "ui/window/SourceListModel.h"
#include "ui/window/Unit4.h"
#include "ui_Unit1.h"

namespace rennox::ui {

namespace {

Q_LOGGING_CATEGORY(windowLog, "rennox.window")

const QString UriList = QStringLiteral("text/uri-list");

// The client area below the menu bar as designed, and the smallest one: the
// window frame around it makes up the rest of the outer size.
constexpr QSize ClientSize(497, 277);
constexpr QSize MinimumClientSize(266, 275);

constexpr int SizeColumnWidth = 60;
constexpr int TimeColumnWidth = 120;
// Below this the name column would vanish; a narrow column that still shows
// the start of each name is more use than none.
constexpr int MinimumNameColumnWidth = 40;

std::unique_ptr<Ui::TForm1> MakeForm(QMainWindow& window)
{
    auto form = std::make_unique<Ui::TForm1>();
    form->setupUi(&window);
    return form;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui_(MakeForm(*this)), dialogs_(*this), outputEdit_(*ui_->Edit1),
      sources_(messages_, outputEdit_), joinPanel_(*this, *ui_->CheckBox1, *ui_->ProgressBar1),
      joiner_(sources_, messages_, joinPanel_), notifier_(*this, joinPanel_), launcher_(joinPanel_)
{
    const QFont font = FormFont();
    setFont(font);
    // Menus open as windows of their own and would not inherit it.
    for (QMenu* menu : {ui_->f1, ui_->Help1})
        menu->setFont(font);

    SetUpListView();
    SetUpAnchors();
    Connect();
    setAcceptDrops(true);
    // While a join runs the window paints but takes no input of any kind,
    // its menus and their keys included.
    qApp->installEventFilter(this);
    resize(ClientSize.width(), ClientSize.height() + menuBar()->sizeHint().height());
}

TForm1::~TForm1() { Button7Click(); }

void TForm1::SetAboutBox(TForm4* aboutBox) { aboutBox_ = aboutBox; }

void TForm1::SetUpListView()
{
    QTreeView& view = *ui_->ListView1;
    model_ = std::make_unique<SourceListModel>(sources_, view.font());
    view.setModel(model_.get());

    QHeaderView& header = *view.header();
    header.setSectionsClickable(true);
    header.setSectionsMovable(false);
    header.setMinimumSectionSize(0);
    header.resizeSection(SourceListModel::SizeColumn, SizeColumnWidth);
    header.resizeSection(SourceListModel::TimeColumn, TimeColumnWidth);

    // The selected row stays as visible while another control has the focus.
    QPalette palette = view.palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    view.setPalette(palette);

    view.viewport()->installEventFilter(this);
    FitNameColumn();
    ListView1Resize();
}

void TForm1::SetUpAnchors()
{
    using E = Anchors::Edge;
    ui_->ClientArea->setMinimumSize(MinimumClientSize);

    auto* window = new Anchors(*ui_->ClientArea, ClientSize);
    window->Add(*ui_->ProgressBar1, E::Left | E::Right | E::Bottom);
    window->Add(*ui_->GroupBox1, E::Left | E::Top | E::Right);
    window->Add(*ui_->GroupBox2, E::Left | E::Top | E::Right | E::Bottom);

    auto* output = new Anchors(*ui_->GroupBox1, ui_->GroupBox1->size());
    output->Add(*ui_->Edit1, E::Left | E::Top | E::Right);
    output->Add(*ui_->Button1, E::Right | E::Bottom);
    output->Add(*ui_->Button2, E::Right | E::Bottom);
    output->Add(*ui_->CheckBox1, E::Left | E::Top);

    auto* sources = new Anchors(*ui_->GroupBox2, ui_->GroupBox2->size());
    sources->Add(*ui_->Label1, E::Left | E::Right | E::Bottom);
    sources->Add(*ui_->ListView1, E::Left | E::Top | E::Right | E::Bottom);
    for (QWidget* button : {ui_->Button3, ui_->Button4, ui_->Button5, ui_->Button6, ui_->Button7})
        sources->Add(*button, E::Top | E::Right);
}

void TForm1::Connect()
{
    new KeyPressWatcher(
        *ui_->Edit1, [this] { Edit1KeyPress(); },
        [this](std::size_t count) { sources_.Output().CharactersCommitted(count); });

    for (QPushButton* button :
         {ui_->Button1, ui_->Button2, ui_->Button3, ui_->Button4, ui_->Button5, ui_->Button6, ui_->Button7})
        new EnterPressesButton(*button);
    // An assistive tool's press reaches a button although the window takes
    // no input during a join or its question: the rows must not change
    // under the join, which removes them one by one as their files go in.
    const auto unlessBusy = [this](void (TForm1::*handler)()) {
        return [this, handler] {
            if (!Busy())
                (this->*handler)();
        };
    };
    connect(ui_->Button1, &QPushButton::clicked, this, unlessBusy(&TForm1::Button1Click));
    connect(ui_->Button2, &QPushButton::clicked, this, unlessBusy(&TForm1::Button2Click));
    connect(ui_->Button3, &QPushButton::clicked, this, unlessBusy(&TForm1::Button3Click));
    connect(ui_->Button4, &QPushButton::clicked, this, unlessBusy(&TForm1::Button4Click));
    connect(ui_->Button5, &QPushButton::clicked, this, unlessBusy(&TForm1::Button5Click));
    connect(ui_->Button6, &QPushButton::clicked, this, unlessBusy(&TForm1::Button6Click));
    connect(ui_->Button7, &QPushButton::clicked, this, unlessBusy(&TForm1::Button7Click));
    // An assistive tool's toggle reaches the box although the window takes no
    // input during a join: the box goes back at once, so that it keeps
    // showing what the join took from it.
    connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this](bool checked) {
        if (!Joining())
            return;
        const QSignalBlocker unheard(ui_->CheckBox1);
        ui_->CheckBox1->setChecked(!checked);
    });
    connect(ui_->Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(ui_->About1, &QAction::triggered, this, &TForm1::About1Click);

    QHeaderView* header = ui_->ListView1->header();
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        // As the buttons: a sort under a join would remove the wrong rows.
        if (!Busy())
            ListView1ColumnClick(column);
    });
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == SourceListModel::NameColumn)
            ListView1Resize();
        else
            FitNameColumn();
    });

    connect(ui_->ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::SelectFromView);
    connect(model_.get(), &SourceListModel::selectedRowChanged, this, &TForm1::ShowSelection);
    connect(model_.get(), &SourceListModel::totalChanged, this, [this] {
        ui_->Label1->setText(ShownText(sources_.TotalLabel()));
        // The label's text is its name for screen readers, and a label does
        // not tell them itself that it changed.
        QAccessibleEvent changed(ui_->Label1, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    });

    connect(&joinPanel_, &WindowJoinPanel::idle, this, [this] {
        if (closeWhenIdle_)
            close();
    });

    // Logging out asks the same question as closing the window.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        bool canClose = true;
        FormCloseQuery(canClose);
        if (!canClose)
            manager.cancel();
    });
}

void TForm1::Button1Click() { joiner_.Run(); }

void TForm1::Button2Click()
{
    core::OutputName& output = sources_.Output();
    output.DialogClosed(dialogs_.ChooseOutputFile(output.Text()));
}

void TForm1::Edit1KeyPress() { sources_.Output().KeyPressed(); }

void TForm1::Button3Click()
{
    if (const std::optional<std::string> path = dialogs_.ChooseSourceFile())
        sources_.AddFile(*path);
}

void TForm1::Button4Click() { sources_.RemoveItem(sources_.Selected()); }

void TForm1::Button7Click() { sources_.RemoveAll(); }

void TForm1::WMDropFiles(const std::vector<DroppedEntry>& drop)
{
    // Local files arrive in blocks, so that many of them make one change of
    // the list; each block goes in before the message of the entry after it.
    std::vector<std::string> paths;
    for (const DroppedEntry& entry : drop) {
        if (entry.local) {
            paths.push_back(entry.text);
            continue;
        }
        sources_.AddFiles(paths);
        paths.clear();
        messages_.ShowMessage(core::RefusedFileMessage(entry.text));
    }
    sources_.AddFiles(paths);
}

void TForm1::Button5Click() { sources_.MoveSelectedUp(); }

void TForm1::Button6Click() { sources_.MoveSelectedDown(); }

void TForm1::ListView1ColumnClick(int column) { sources_.SortByColumn(column); }

void TForm1::ListView1Resize()
{
    // The view leaves a margin on either side of a cell's text.
    const QTreeView& view = *ui_->ListView1;
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    model_->SetNameWidth(view.header()->sectionSize(SourceListModel::NameColumn) - 2 * margin);
}

void TForm1::About1Click()
{
    if (aboutBox_)
        aboutBox_->exec();
}

void TForm1::Exit1Click() { close(); }

void TForm1::FormCloseQuery(bool& CanClose) const { CanClose = !Joining(); }

void TForm1::CloseOnRequest()
{
    if (joiner_.Copying()) {
        qCInfo(windowLog) << "the window stays open until the join has written its output";
        close();
        return;
    }
    messages_.Silence();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->isModal())
            window->close();
    }
    closeWhenIdle_ = Joining();
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
}

bool TForm1::AcceptsDrop(const QMimeData& drop) const { return !Joining() && drop.hasFormat(UriList); }

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (!AcceptsDrop(*event->mimeData()))
        return;
    // The program that started the drag waits until this returns: it must
    // not wait for the files to be read, let alone for a message to be
    // acknowledged.
    std::vector<DroppedEntry> drop = ParseUriList(event->mimeData()->data(UriList));
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        this, [this, drop = std::move(drop)] { WMDropFiles(drop); }, Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (Joining() && IsUserInput(event->type()) && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this)
        return true;
    if (watched == ui_->ListView1->viewport() && event->type() == QEvent::Resize) {
        FitNameColumn();
        ListView1Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FitNameColumn()
{
    QTreeView& view = *ui_->ListView1;
    const QHeaderView& header = *view.header();
    const int width = view.viewport()->width() - header.sectionSize(SourceListModel::SizeColumn)
                      - header.sectionSize(SourceListModel::TimeColumn);
    view.header()->resizeSection(SourceListModel::NameColumn, std::max(width, MinimumNameColumnWidth));
}

void TForm1::ShowSelection()
{
    QItemSelectionModel& selection = *ui_->ListView1->selectionModel();
    const std::optional<std::size_t> row = sources_.Selected();
    if (!row) {
        selection.clearSelection();
        return;
    }
    const QModelIndex index = model_->index(int(*row), SourceListModel::NameColumn);
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TForm1::SelectFromView()
{
    if (model_->Changing())
        return;
    const QModelIndexList rows = ui_->ListView1->selectionModel()->selectedRows();
    sources_.Select(rows.isEmpty() ? std::nullopt : std::optional<std::size_t>(rows.first().row()));
}

}  // namespace rennox::ui
