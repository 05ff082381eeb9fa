// Drives the main window through each of its events the way a user does:
// clicks, keys, menu entries and drops, with the real dialogs and message
// boxes answered from outside.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

#include "core/list/Sorting.h"
#include "core/messages/Texts.h"
#include "tests/support/LoopMount.h"
#include "tests/support/OpenSslDigest.h"
#include "tests/support/PageFlipper.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/text/PathText.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// A case's files and the program. The files come first, as a user finds
// them already there when the window opens, and outlive it.
class Window final {
    // `form` refers into this object's own `program`, so a copy or a moved object would go on
    // using the window of another.
    Q_DISABLE_COPY_MOVE(Window)

public:
    // Members are set up in the order of their declaration, not of this list: `files`, then
    // `made`, which needs it, then `program`, then `form`, which refers into it. Moving a
    // declaration below would break this.
    explicit Window(std::initializer_list<std::pair<const char*, QByteArray>> wanted = {})
        : made(Make(files, wanted)), form(program.form)
    {}

    void DropMade() { Drop(form, UriList(made)); }
    QString Path(const char* name) const { return files.Path(QString::fromLatin1(name)); }

    template <typename T>
    T& Child(const char* name) const
    {
        return program.Child<T>(name);
    }
    QLineEdit& Edit() const { return Child<QLineEdit>("Edit1"); }
    QString Total() const { return Child<QLabel>("Label1").text(); }
    std::size_t Rows() const { return form.Sources().RowCount(); }
    const rennox::core::OutputName& Output() const { return form.Sources().Output(); }

    QString Cell(int row, int column) const
    {
        const QAbstractItemModel& model = *Child<QTreeView>("ListView1").model();
        return model.data(model.index(row, column)).toString();
    }
    // The full path of a row; the caption is shortened to the column's width.
    QString Name(int row) const
    {
        // Decoding loses bytes that do not fit Qt's encoding of file names. Tests with such names
        // compare the raw FileName instead.
        return QFile::decodeName(QByteArray::fromStdString(form.Sources().Row(std::size_t(row)).FileName));
    }
    int SelectedViewRow() const
    {
        const QModelIndexList rows = Child<QTreeView>("ListView1").selectionModel()->selectedRows();
        // The view selects single rows, so the first is the whole selection; -1 stands for none.
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    void Click(const char* button) { QTest::mouseClick(&Child<QPushButton>(button), Qt::LeftButton); }
    void ClickHeader(int column)
    {
        QHeaderView& header = *Child<QTreeView>("ListView1").header();
        // The middle of the section, in the coordinates of the header's viewport, to which the
        // click is sent. The middle also keeps clear of the section's edges, where a press would
        // start a resize.
        const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2, header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    }

    Files files;
    const QStringList made;
    Program program;
    TForm1& form;

private:
    static QStringList Make(Files& files, std::initializer_list<std::pair<const char*, QByteArray>> wanted)
    {
        QStringList paths;
        for (const auto& [name, contents] : wanted)
            paths += files.Make(QString::fromLatin1(name), contents);
        return paths;
    }
};

// Answers the first file dialog with `answer` and cancels it should it come
// back, as a dialog does that refuses what it was given.
std::function<void(QWidget&)> AnswerOnce(std::function<void(QWidget&)> answer)
{
    // The flag lives in the closure, so each call of AnswerOnce starts afresh. std::exchange gives
    // the old value: false for the first dialog, which is answered, and true for a later one,
    // which is cancelled so that the test ends instead of looping.
    return [answer = std::move(answer), answered = false](QWidget& window) mutable {
        if (std::exchange(answered, true)) {
            qobject_cast<QDialog*>(&window)->reject();
            return;
        }
        answer(window);
    };
}

// Accepts the file dialog as it opened, the way OK does.
void AcceptAsShown(QWidget& window)
{
    auto* dialog = qobject_cast<QFileDialog*>(&window);
    QVERIFY(dialog);
    // Later, so that a question it asks gets answered too.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

}  // namespace

// Each test sets up its own window and files, so none depends on another having run. A click on
// Button1 only starts a join; WaitForJoin then runs the event loop until it is over, and the
// output, rows and messages are checked after that. Checks placed between the click and the wait
// see the join still running.
class MainWindowEventsTest final : public QObject {
    Q_OBJECT

private slots:
    void addButtonAddsTheChosenFile();
    void addButtonCancelledAddsNothing();
    void addButtonAddsAFileByTheBytesOfItsName();
    void emptyFileIsRefusedWithItsMessage();
    void dropAddsInDropOrderAndRefusesFolders();
    void dropKeepsNamesThatAreNotUtf8();
    void dropOfANonLocalUrlIsRefused();
    void dropReturnsAtOnceAndTellsInDropOrder();
    void removeAndRemoveAll();
    void moveButtonsWalkTheSelectedRow();
    void headerClicksSortInAlternatingDirection();
    void clickingARowSelectsIt();
    void keysInTheOutputEditNameTheOutput();
    void inputMethodCommitNamesTheOutput();
    void enterInTheOutputEditStartsNothing();
    void keysPressTheFocusedButtonOnly_data();
    void keysPressTheFocusedButtonOnly();
    void browseButtonChoosesTheOutput();
    void browseCancelledOnEmptyEditForgetsTheName();
    void browseKeepsTheBytesOfTheOutputName_data();
    void browseKeepsTheBytesOfTheOutputName();
    void joinButtonJoinsAndEmptiesTheList();
    void outputNamingASourceIsRefused();
    void closeIsRefusedDuringAJoin();
    void noInputReachesTheWindowDuringAJoin();
    void aFailureIsToldWhileTheJoinStillRuns();
    void aFailureSaysItsCause();
    void aFinishedJoinLetsGoOfEveryFile();
    void aWholeThatMatchesItsChecksumIsToldInOneBox();
    void aPartWrittenDuringTheJoinGetsNoFalseVerdict_data();
    void aPartWrittenDuringTheJoinGetsNoFalseVerdict();
    void menus();
    void exitClosesTheWindow();
};

void MainWindowEventsTest::addButtonAddsTheChosenFile()
{
    Window window({{"a.txt", "hello"}});
    const QString& a = window.made[0];
    SeenDialog seen;
    ModalAnswerer answerer(PickFile(a, &seen));
    window.Click("Button3");

    QCOMPARE(answerer.otherWindows, 1);
    QCOMPARE(seen.title, QStringLiteral("追加するファイルを選択して下さい"));
    QCOMPARE(seen.filters, QStringList{QStringLiteral("全てのファイル (*)")});
    QVERIFY(!seen.save);
    QCOMPARE(window.Rows(), std::size_t(1));
    QCOMPARE(window.Name(0), a);
    // Only the end is compared because the caption may have lost its beginning to the column's
    // width. Name() above gives the full path.
    QVERIFY(window.Cell(0, 0).endsWith(QStringLiteral("/a.txt")));
    QCOMPARE(window.Cell(0, 1), QStringLiteral("5"));
    QCOMPARE(window.Total(), QStringLiteral("合計 5"));
    // The suggested output is the first row's path with _CAT put before the extension.
    QCOMPARE(window.Edit().text(), window.Path("a_CAT.txt"));
    QCOMPARE(window.SelectedViewRow(), 0);
    QVERIFY(answerer.messages.isEmpty());
}

void MainWindowEventsTest::addButtonCancelledAddsNothing()
{
    Window window;
    // An empty path makes PickFile cancel the dialog.
    ModalAnswerer answerer(PickFile({}));
    window.Click("Button3");
    QCOMPARE(answerer.otherWindows, 1);
    QCOMPARE(window.Rows(), std::size_t(0));
    // Without a number, since the list has not changed since the window opened. A list that was
    // filled and emptied shows 合計 0 instead.
    QCOMPARE(window.Total(), QStringLiteral("合計"));
}

void MainWindowEventsTest::addButtonAddsAFileByTheBytesOfItsName()
{
    const rennox::testing::TempDir dir;
    const std::string name = dir.Write("\x83\x65\x83\x58\x83\x67.bin", "abc");  // テスト in Shift_JIS
    Window window;
    // The dialog deals in QString, so the name goes in through PathText. The bytes must come out
    // of it again, or the file would not be found and the refusing dialog would be cancelled by
    // AnswerOnce.
    ModalAnswerer answerer(AnswerOnce(PickFile(PathText(name))));
    window.Click("Button3");

    QCOMPARE(answerer.otherWindows, 1);
    QVERIFY(answerer.messages.isEmpty());
    QCOMPARE(window.Rows(), std::size_t(1));
    // Compared as bytes, because two different names can look the same once decoded.
    QCOMPARE(QByteArray::fromStdString(window.form.Sources().Row(0).FileName), QByteArray::fromStdString(name));
    QCOMPARE(QByteArray::fromStdString(window.Output().Text()),
             QByteArray::fromStdString(dir / "\x83\x65\x83\x58\x83\x67_CAT.bin"));
}

void MainWindowEventsTest::emptyFileIsRefusedWithItsMessage()
{
    Window window({{"empty.bin", {}}});
    const QString& empty = window.made[0];
    ModalAnswerer answerer(PickFile(empty));
    window.Click("Button3");

    QCOMPARE(answerer.messages.size(), 1);
    const SeenMessage& message = answerer.messages.first();
    QCOMPARE(message.title, QStringLiteral("Rennox"));
    QCOMPARE(message.text, QStringLiteral("ファイルの異常です ") + empty);
    QCOMPARE(message.icon, QMessageBox::NoIcon);
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(message.format, Qt::PlainText);
    QCOMPARE(message.modality, Qt::ApplicationModal);
    QCOMPARE(window.Rows(), std::size_t(0));
}

void MainWindowEventsTest::dropAddsInDropOrderAndRefusesFolders()
{
    Window window({{"b.dat", "bb"}, {"a.dat", "a"}});
    const QString& b = window.made[0];
    const QString& a = window.made[1];
    const QString folder = window.files.Folder(QStringLiteral("folder"));
    ModalAnswerer answerer;
    // The folder stands between the two files to show that a refusal ends neither the drop nor its
    // order: both files are added, and the last of them is selected.
    Drop(window.form, UriList({b, folder, a}));

    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text, QStringLiteral("ファイルの異常です ") + folder);
    QCOMPARE(window.Rows(), std::size_t(2));
    QCOMPARE(window.Name(0), b);
    QCOMPARE(window.Name(1), a);
    QCOMPARE(window.SelectedViewRow(), 1);
    QCOMPARE(window.Total(), QStringLiteral("合計 3"));

    // A drop onto the output edit is a drop onto the window.
    Drop(window.Edit(), UriList({a}));
    // The same file a second time gets a row of its own. The first row is still b, so the
    // suggestion stays b_CAT.dat.
    QCOMPARE(window.Rows(), std::size_t(3));
    QCOMPARE(window.Edit().text(), window.Path("b_CAT.dat"));
}

void MainWindowEventsTest::dropKeepsNamesThatAreNotUtf8()
{
    Files files;
    const QByteArray name = QFile::encodeName(files.Path({})) + "/\x95\x5c\x8e\xa6.txt";  // 表示 in Shift_JIS
    {
        // The file is made with a system call on raw bytes, since a QString could not carry this
        // name. Its second byte is a backslash in ASCII and has to survive as part of the name.
        const int fd = ::creat(name.constData(), 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "xyz", 3), ssize_t(3));
        ::close(fd);
    }
    Window window;
    ModalAnswerer answerer;
    Drop(window.form, FileUrl(name));

    QVERIFY(answerer.messages.isEmpty());
    QCOMPARE(window.Rows(), std::size_t(1));
    QCOMPARE(window.form.Sources().Row(0).FileName, name.toStdString());
    QVERIFY(window.Cell(0, 0).contains(QChar::ReplacementCharacter));
    // The suffix goes in before the extension on the bytes themselves. Taken from the caption,
    // which shows replacement characters, the output would get another name.
    QCOMPARE(window.Output().Text(), (QFile::encodeName(files.Path({})) + "/\x95\x5c\x8e\xa6_CAT.txt").toStdString());
    ::unlink(name.constData());
}

void MainWindowEventsTest::dropOfANonLocalUrlIsRefused()
{
    Window window({{"a.dat", "a"}});
    ModalAnswerer answerer;
    // The address comes first, so the row count also shows that the local file after it was still
    // taken.
    Drop(window.form, "https://example.org/x.bin\r\n" + FileUrl(QFile::encodeName(window.made[0])) + "\r\n");
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text, QStringLiteral("ファイルの異常です https://example.org/x.bin"));
    QCOMPARE(window.Rows(), std::size_t(1));
}

void MainWindowEventsTest::dropReturnsAtOnceAndTellsInDropOrder()
{
    Window window({{"a.dat", "a"}, {"empty.dat", ""}, {"b.dat", "bb"}});
    const QString& a = window.made[0];
    const QString& empty = window.made[1];
    const QString& b = window.made[2];
    ModalAnswerer answerer;
    // The events are sent by hand here so that the state can be checked between the drop's return
    // and the next turn of the event loop. `data` must outlive both events, which hold only a
    // pointer to it.
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), UriList({a, empty}) + "https://example.org/x.bin\r\n" + UriList({b}));
    const QPoint at = window.form.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window.form, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);

    QApplication::sendEvent(&window.form, &drop);

    // Back at once: accepted, nothing read or told yet.
    QVERIFY(drop.isAccepted());
    QCOMPARE(window.Rows(), std::size_t(0));
    QVERIFY(answerer.messages.isEmpty());
    // This turns the event loop until both files are in. The messages must then come in the order
    // of the drop, the empty file before the address, although one needs a look at the disk and
    // the other does not.
    QTRY_COMPARE(window.Rows(), std::size_t(2));
    QCOMPARE(window.Name(0), a);
    QCOMPARE(window.Name(1), b);
    QCOMPARE(answerer.messages.size(), 2);
    QCOMPARE(answerer.messages[0].text, QStringLiteral("ファイルの異常です ") + empty);
    QCOMPARE(answerer.messages[1].text, QStringLiteral("ファイルの異常です https://example.org/x.bin"));
}

void MainWindowEventsTest::removeAndRemoveAll()
{
    Window window({{"1.bin", "1234"}, {"2.bin", "1234"}, {"3.bin", "1234"}});
    window.DropMade();
    QCOMPARE(window.Total(), QStringLiteral("合計 12"));

    // Three files of 4 bytes make 12, so 8 remain after one removal. The removal leaves nothing
    // selected, and a further click must not pick a row by itself.
    window.Click("Button4");  // the last row, selected by the drop
    QCOMPARE(window.Rows(), std::size_t(2));
    QCOMPARE(window.Total(), QStringLiteral("合計 8"));
    window.Click("Button4");  // nothing selected now
    QCOMPARE(window.Rows(), std::size_t(2));

    window.Click("Button7");
    QCOMPARE(window.Rows(), std::size_t(0));
    QCOMPARE(window.Total(), QStringLiteral("合計 0"));
    QCOMPARE(window.Edit().text(), QString());
    // Emptied, the list suggests again.
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(window.Edit().text(), window.Path("1_CAT.bin"));
}

void MainWindowEventsTest::moveButtonsWalkTheSelectedRow()
{
    Window window({{"x.bin", "1"}, {"y.bin", "1"}, {"z.bin", "1"}});
    window.DropMade();

    window.Click("Button6");  // last row: nothing
    QCOMPARE(window.Name(2), window.Path("z.bin"));
    // Two steps up take z from row 2 to row 0, giving z, x, y. The selection goes with it, and the
    // suggestion follows whatever file is first.
    window.Click("Button5");
    window.Click("Button5");
    QCOMPARE(window.Name(0), window.Path("z.bin"));
    QCOMPARE(window.SelectedViewRow(), 0);
    QCOMPARE(window.Edit().text(), window.Path("z_CAT.bin"));
    window.Click("Button5");  // first row: nothing
    QCOMPARE(window.SelectedViewRow(), 0);
    // One step down gives x, z, y, so x is first again and names the output.
    window.Click("Button6");
    QCOMPARE(window.Name(0), window.Path("x.bin"));
    QCOMPARE(window.Name(1), window.Path("z.bin"));
    QCOMPARE(window.SelectedViewRow(), 1);
    QCOMPARE(window.Edit().text(), window.Path("x_CAT.bin"));
    QCOMPARE(window.Total(), QStringLiteral("合計 3"));

    // With the selection cleared, the model behind the view must know it too. The move below then
    // has no row to act on, and z stays at row 1.
    window.Child<QTreeView>("ListView1").clearSelection();
    QVERIFY(!window.form.Sources().Selected());
    window.Click("Button5");
    QCOMPARE(window.Name(1), window.Path("z.bin"));
}

void MainWindowEventsTest::headerClicksSortInAlternatingDirection()
{
    // Sizes 3, 1, 2 and names whose order differs from the sizes' order;
    // the folders take part in a sort by name, and case does not count.
    Window window({{"a/Zed.bin", "333"}, {"B/alpha.bin", "1"}, {"c/beta.bin", "22"}});
    // The variables are named by size, not by path: `a` is B/alpha.bin with 1 byte, `b` is
    // c/beta.bin with 2 and `c` is a/Zed.bin with 3.
    const QString& c = window.made[0];
    const QString& a = window.made[1];
    const QString& b = window.made[2];
    QCOMPARE(window.form.Sources().SortOrder(), 1);
    // A click sorts in the current direction and then turns it round for the next one, whichever
    // column that is on. Two clicks here go 1, -1, 1, so the first sort with rows in the list is
    // ascending.
    window.ClickHeader(2);  // an empty list: only the direction flips
    QCOMPARE(window.form.Sources().SortOrder(), -1);
    window.ClickHeader(2);
    QCOMPARE(window.form.Sources().SortOrder(), 1);

    Drop(window.form, UriList({a, b, c}));
    QCOMPARE(window.SelectedViewRow(), 2);  // c, the last one dropped

    window.ClickHeader(1);  // ascending by size
    QCOMPARE(window.Cell(0, 1), QStringLiteral("1"));
    QCOMPARE(window.Cell(1, 1), QStringLiteral("2"));
    QCOMPARE(window.Cell(2, 1), QStringLiteral("3"));
    QCOMPARE(window.SelectedViewRow(), 2);
    QCOMPARE(window.Edit().text(), window.Path("B/alpha_CAT.bin"));

    // Without regard to case, the paths run a/, B/, c/, so descending gives b, a, c. Compared by
    // byte, the capital B would come before a and the last two would change places.
    window.ClickHeader(0);  // descending by full path: c/, B/, a/
    QCOMPARE(window.Name(0), b);
    QCOMPARE(window.Name(1), a);
    QCOMPARE(window.Name(2), c);
    QCOMPARE(window.SelectedViewRow(), 2);
    QCOMPARE(window.Edit().text(), window.Path("c/beta_CAT.bin"));

    window.ClickHeader(0);  // ascending again
    QCOMPARE(window.Name(0), c);
    // The selection stays with the file and not with the row number: c was at row 2 under the
    // first two sorts and is now first.
    QCOMPARE(window.SelectedViewRow(), 0);
    QCOMPARE(window.Total(), QStringLiteral("合計 6"));
}

void MainWindowEventsTest::clickingARowSelectsIt()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    window.DropMade();
    QTreeView& view = window.Child<QTreeView>("ListView1");
    // The click lands in the third column to show that the whole row is selected from there too.
    // The drop had selected row 1, so the selection really changes.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(0, 2)).center());
    QCOMPARE(window.form.Sources().Selected(), std::optional<std::size_t>(0));
    QVERIFY(view.selectionModel()->isRowSelected(0, {}));

    // Still highlighted with the focus elsewhere, and never edited in place.
    window.Edit().setFocus();
    // Qt may draw a selection differently when the view has lost the focus. Equal colours keep the
    // selected row visible while the user types an output name.
    QCOMPARE(view.palette().color(QPalette::Inactive, QPalette::Highlight),
             view.palette().color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(view.uniformRowHeights());

    // The removal acts on the clicked row 0, not on the row the drop had selected, so b moves up
    // to be first.
    window.Click("Button4");
    QCOMPARE(window.Name(0), window.made[1]);
}

void MainWindowEventsTest::keysInTheOutputEditNameTheOutput()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    QLineEdit& edit = window.Edit();
    const rennox::core::OutputName& output = window.Output();

    // One character into the empty edit does not name the output: the
    // list's next change suggests a name over it...
    QTest::keyClick(&edit, Qt::Key_Q);
    QCOMPARE(edit.text(), QStringLiteral("q"));
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(edit.text(), window.Path("a_CAT.bin"));

    // ...Delete does not either, Backspace does.
    edit.setCursorPosition(0);
    // The output's text follows the edit even here. What Delete does not do is mark the name as
    // the user's own, so the next drop writes the suggestion over it.
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(output.Text(), edit.text().toStdString());
    Drop(window.form, UriList({window.made[1]}));
    QCOMPARE(edit.text(), window.Path("a_CAT.bin"));
    edit.end(false);
    // From here on the name counts as the user's. Removing a row, which would otherwise bring a
    // fresh suggestion, must leave both the edit and the output as typed.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    const QString typed = edit.text();
    window.Click("Button4");  // the row the drop selected
    QCOMPARE(window.Rows(), std::size_t(1));
    QCOMPARE(edit.text(), typed);
    QCOMPARE(output.Text(), typed.toStdString());

    // The edit empties with the list, and suggestions come back.
    window.Click("Button7");
    QCOMPARE(edit.text(), QString());
    QTest::keyClick(&edit, Qt::Key_Q);
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(edit.text(), window.Path("a_CAT.bin"));
    window.Click("Button7");
    // The first letter goes into an empty edit and does not count, but the second finds text there
    // and does. So "ab" stays where "q" above was replaced.
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(edit.text(), QStringLiteral("ab"));
}

void MainWindowEventsTest::inputMethodCommitNamesTheOutput()
{
    Window window({{"a.bin", "1"}});
    QLineEdit& edit = window.Edit();
    edit.setFocus();
    QInputMethodEvent commit;
    // Committed text comes without the key presses that mark a typed name. It has to name the
    // output by itself, or the drop below would suggest a_CAT.bin over it.
    commit.setCommitString(QStringLiteral("出力"));
    QApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QStringLiteral("出力"));
    QCOMPARE(window.Output().Text(), std::string("出力"));
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(edit.text(), QStringLiteral("出力"));
}

void MainWindowEventsTest::enterInTheOutputEditStartsNothing()
{
    Window window({{"a.bin", "1"}});
    window.DropMade();
    QLineEdit& edit = window.Edit();
    // In many dialogs Enter in a line edit presses the default button. Here that would start a
    // join nobody asked for, so the rows must stay and no output may appear.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    QCOMPARE(window.Rows(), std::size_t(1));
    QVERIFY(!QFile::exists(window.Path("a_CAT.bin")));
}

void MainWindowEventsTest::keysPressTheFocusedButtonOnly_data()
{
    QTest::addColumn<QByteArray>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("joins");
    QTest::newRow("Return on 実行") << QByteArray("Button1") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter on 実行")
        << QByteArray("Button1") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Space on 実行") << QByteArray("Button1") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    // With Ctrl held, Return is not a press, even on the focused button.
    QTest::newRow("Ctrl+Return on 実行") << QByteArray("Button1") << int(Qt::Key_Return)
                                         << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Return in the output edit")
        << QByteArray("Edit1") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
    QTest::newRow("keypad Enter in the output edit")
        << QByteArray("Edit1") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false;
}

void MainWindowEventsTest::keysPressTheFocusedButtonOnly()
{
    QFETCH(QByteArray, focused);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, joins);

    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    window.DropMade();
    // A widget gets the keyboard focus only in an active window, so the activation has to be
    // waited for before the focus is set.
    window.form.activateWindow();
    QTRY_VERIFY(window.form.isActiveWindow());
    QWidget& control = window.Child<QWidget>(focused.constData());
    control.setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), &control);
    // Through the window system's queue, as a key on the keyboard arrives:
    // the window hands it to whatever has the focus.
    QTest::keyClick(window.form.windowHandle(), Qt::Key(key), modifiers);
    // This runs for the rows that must not join as well, so that a join started by mistake would
    // be over and its output found below.
    QVERIFY(WaitForJoin(window.form));

    QFile output(window.Path("a_CAT.bin"));
    QCOMPARE(output.exists(), joins);
    // A join empties the list; otherwise both rows are still there.
    QCOMPARE(window.Rows(), joins ? std::size_t(0) : std::size_t(2));
    if (joins) {
        QVERIFY(output.open(QIODevice::ReadOnly));
        QCOMPARE(output.readAll(), QByteArray("12"));
    }
}

void MainWindowEventsTest::browseButtonChoosesTheOutput()
{
    Window window({{"old.out", "old"}});
    const QString& existing = window.made[0];
    SeenDialog seen;
    ModalAnswerer answerer(PickFile(existing, &seen));
    window.Click("Button2");

    QCOMPARE(seen.title, QStringLiteral("出力するファイル名を指定して下さい"));
    QCOMPARE(seen.filters, QStringList{QStringLiteral("全てのファイル (*)")});
    QVERIFY(seen.save);
    QVERIFY(seen.confirmsOverwrite);
    // The dialog asks before it replaces old.out, and ModalAnswerer has to agree for the choice to
    // go through.
    QCOMPARE(answerer.messages.size(), 1);  // the dialog's own overwrite question
    QCOMPARE(window.Edit().text(), existing);
    // Dropping the file would suggest old_CAT.out if the name were still open. A name chosen in
    // the dialog counts as the user's and stays.
    Drop(window.form, UriList({existing}));
    QCOMPARE(window.Edit().text(), existing);
}

void MainWindowEventsTest::browseCancelledOnEmptyEditForgetsTheName()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    QLineEdit& edit = window.Edit();
    // "ab" makes the name the user's, and two Backspaces then empty it without giving it up. An
    // empty edit alone therefore does not mean that suggestions are welcome.
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString());
    // Named empty: the list's change suggests nothing.
    Drop(window.form, UriList({window.made[0]}));
    QCOMPARE(edit.text(), QString());
    ModalAnswerer answerer(PickFile({}));
    // Cancelling the dialog while the edit is empty gives the name up. The first row is still
    // a.bin, so the next change of the list suggests a_CAT.bin, although it is b.bin that is
    // dropped.
    window.Click("Button2");
    QCOMPARE(answerer.otherWindows, 1);
    Drop(window.form, UriList({window.made[1]}));
    QCOMPARE(edit.text(), window.Path("a_CAT.bin"));
}

void MainWindowEventsTest::browseKeepsTheBytesOfTheOutputName_data()
{
    QTest::addColumn<QByteArray>("folder");  // inside the test's own, none when empty
    QTest::addColumn<bool>("outputThere");
    QTest::newRow("new output") << QByteArray() << false;
    QTest::newRow("output already there") << QByteArray() << true;
    QTest::newRow("in a folder not named in UTF-8") << QByteArray("\x95\x5c\x8e\xa6") << false;  // 表示
}

// The output edit suggests a name with bytes that are not UTF-8; "参照" and
// OK leave it as it was, byte for byte.
void MainWindowEventsTest::browseKeepsTheBytesOfTheOutputName()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, outputThere);
    const rennox::testing::TempDir dir;
    std::string where = dir.path();
    if (!folder.isEmpty()) {
        where = dir / folder.toStdString();
        // The name goes to the file system as plain bytes; 95 5C 8E A6 is not valid UTF-8, so this
        // row puts the difficulty into the folder as well as the file.
        QVERIFY(std::filesystem::create_directory(where));
    }
    const std::string source = where + "/\x83\x65\x83\x58\x83\x67.bin";
    const std::string output = where + "/\x83\x65\x83\x58\x83\x67_CAT.bin";
    std::ofstream(source, std::ios::binary) << "abc";
    if (outputThere)
        std::ofstream(output, std::ios::binary) << "old";
    Window window;
    Drop(window.form, FileUrl(QByteArray::fromStdString(source)));
    QCOMPARE(QByteArray::fromStdString(window.Output().Text()), QByteArray::fromStdString(output));

    // The dialog is accepted with the name it opened with. If it refuses that name and comes back,
    // AnswerOnce cancels it, and the count of windows below tells.
    ModalAnswerer answerer(AnswerOnce(AcceptAsShown));
    window.Click("Button2");

    QCOMPARE(answerer.otherWindows, 1);
    // The question the dialog asks before it replaces a file.
    QCOMPARE(answerer.messages.size(), outputThere ? 1 : 0);
    if (outputThere) {
        QCOMPARE(answerer.messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(QByteArray::fromStdString(window.Output().Text()), QByteArray::fromStdString(output));
    // The edit shows the readable form made by PathText, while the output keeps the bytes. Both
    // are checked, since a correct look alone would not prove that the right file gets written.
    QCOMPARE(window.Edit().text(), PathText(output));
    // Named by the dialog: another first row suggests nothing.
    const std::string other = where + "/other.bin";
    std::ofstream(other, std::ios::binary) << "def";
    Drop(window.form, FileUrl(QByteArray::fromStdString(other)));
    // The dropped file is the second row and selected, so one step up makes it first. That would
    // bring the suggestion other_CAT.bin if the dialog had not settled the name.
    window.Click("Button5");
    QCOMPARE(window.Name(0), QFile::decodeName(QByteArray::fromStdString(other)));
    QCOMPARE(QByteArray::fromStdString(window.Output().Text()), QByteArray::fromStdString(output));
}

void MainWindowEventsTest::joinButtonJoinsAndEmptiesTheList()
{
    Window window({{"part1", "first,"}, {"part2", "second"}});
    window.DropMade();
    QCheckBox& box = window.Child<QCheckBox>("CheckBox1");
    QTest::mouseClick(&box, Qt::LeftButton);
    QVERIFY(box.isChecked());

    QProgressBar& progress = window.Child<QProgressBar>("ProgressBar1");
    QList<int> positions;
    // Connected before the click, so that the first step is recorded too. The handler only
    // collects values; they are compared after the join.
    connect(&progress, &QProgressBar::valueChanged, this, [&positions](int value) { positions.append(value); });
    ModalAnswerer answerer;
    window.Click("Button1");
    QVERIFY(WaitForJoin(window.form));

    QVERIFY(answerer.messages.isEmpty());
    // Without an extension, _CAT goes at the end of the name.
    QFile output(window.Path("part1_CAT"));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));
    QVERIFY(!QFile::exists(window.made[0]));
    QVERIFY(!QFile::exists(window.made[1]));
    QCOMPARE(window.Rows(), std::size_t(0));
    QCOMPARE(window.Total(), QStringLiteral("合計 0"));
    QCOMPARE(window.Edit().text(), QString());
    // One step for each of the two parts, then back to 0 at the end. The maximum stays at the
    // number of parts.
    QCOMPARE(positions, (QList<int>{1, 2, 0}));
    QCOMPARE(progress.maximum(), 2);
    QVERIFY(!window.form.Joining());
}

void MainWindowEventsTest::outputNamingASourceIsRefused()
{
    Window window({{"a.bin", "1"}});
    const QString& a = window.made[0];
    window.DropMade();
    QLineEdit& edit = window.Edit();
    edit.selectAll();
    // The blanks around the path would make it differ from the source if compared as typed. The
    // check trims first, finds the source itself, and leaves the trimmed path in the edit.
    QTest::keyClicks(&edit, QStringLiteral("  ") + a + QStringLiteral(" "));
    ModalAnswerer answerer;
    window.Click("Button1");
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text,
             QStringLiteral("結合するファイル名を出力ファイルに指定する事はできません\n") + a);
    QCOMPARE(answerer.messages.first().title, QStringLiteral("Rennox"));
    QCOMPARE(edit.text(), a);  // trimmed by the check
    QCOMPARE(window.Rows(), std::size_t(1));
}

void MainWindowEventsTest::closeIsRefusedDuringAJoin()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    window.DropMade();

    // The join runs until the window's thread has taken its end, so every
    // request made before the event loop runs again finds it running.
    window.Click("Button1");
    QVERIFY(window.form.Joining());
    QCloseEvent close;
    // sendEvent delivers at once, without a turn of the event loop, so the close meets a join that
    // still counts as running. The menu's entry must be refused in the same way.
    QApplication::sendEvent(&window.form, &close);
    QVERIFY(!close.isAccepted());
    window.Child<QAction>("Exit1").trigger();
    QVERIFY(window.form.isVisible());
    // A request that waits in the queue is answered when it is taken, still
    // during the join, and is not carried out later.
    QCoreApplication::postEvent(&window.form, new QCloseEvent, Qt::HighEventPriority);
    QVERIFY(WaitForJoin(window.form));
    // A close that had been put off instead of refused would get its turn here and hide the
    // window.
    QTest::qWait(50);

    QVERIFY(window.form.isVisible());
    QCOMPARE(window.Rows(), std::size_t(0));
    QVERIFY(QFile::exists(window.Path("a_CAT.bin")));
}

void MainWindowEventsTest::noInputReachesTheWindowDuringAJoin()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}, {"c.bin", "3"}});
    // The third file is kept back for the drop made during the join.
    Drop(window.form, UriList(window.made.first(2)));
    QLineEdit& edit = window.Edit();
    const QString output = edit.text();
    QCheckBox& box = window.Child<QCheckBox>("CheckBox1");

    window.Click("Button1");
    QVERIFY(window.form.Joining());
    window.Click("Button7");
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_Space);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    // Alt+F would open the file menu and the click after it the help menu. A menu left open would
    // show up in the visibility checks below.
    QTest::keyClick(&window.form, Qt::Key_F, Qt::AltModifier);
    QTest::mouseClick(window.form.menuBar(), Qt::LeftButton, {},
                      window.form.menuBar()->actionGeometry(window.Child<QMenu>("Help1").menuAction()).center());
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), UriList({window.made[2]}));
    QDropEvent drop(QPointF(window.form.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Sent straight to the window, the drop reaches it like one from outside. It must be left
    // unaccepted, so that its source does not believe the file was taken.
    QApplication::sendEvent(&window.form, &drop);

    QCOMPARE(window.Rows(), std::size_t(2));
    QVERIFY(!box.isChecked());
    QCOMPARE(edit.text(), output);
    QVERIFY(!window.Child<QMenu>("f1").isVisible());
    QVERIFY(!window.Child<QMenu>("Help1").isVisible());
    QVERIFY(!drop.isAccepted());
    QVERIFY(WaitForJoin(window.form));
    QCOMPARE(window.Rows(), std::size_t(0));
    // The box was clicked and got a Space during the join, yet stayed unticked. The sources still
    // being there shows that the join did not see a tick either.
    QVERIFY(QFile::exists(window.made[0]) && QFile::exists(window.made[1]));

    // Afterwards the same input acts again.
    QTest::mouseClick(&box, Qt::LeftButton);
    QVERIFY(box.isChecked());
    QTest::keyClick(&window.form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(window.Child<QMenu>("f1").isVisible());
    QTest::keyClick(&window.Child<QMenu>("f1"), Qt::Key_Escape);
}

void MainWindowEventsTest::aFailureIsToldWhileTheJoinStillRuns()
{
    Window window({{"a.bin", "1"}});
    window.DropMade();
    // The folder "missing" does not exist, so creating the output fails with ENOENT before a byte
    // is joined.
    window.Edit().setText(window.Path("missing/out.bin"));

    // The box is answered with a real click, which the window must let
    // through to it although the join still counts as running.
    QString text;
    bool joiningMeanwhile = false;
    // A timer looks for the box instead of ModalAnswerer because the answer has to be a real mouse
    // click and Joining() has to be read while the box is open. It keeps firing inside the box's
    // own event loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Once the text has been taken, later ticks do nothing, so the box is clicked once.
        if (!box || !box->isVisible() || !text.isEmpty())
            return;
        text = box->text();
        joiningMeanwhile = window.form.Joining();
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });
    answer.start(5);
    window.Click("Button1");
    QVERIFY(WaitForJoin(window.form));

    // Three lines: what failed, the system's reason and the path concerned.
    QCOMPARE(text, QStringLiteral("ファイルの作成に失敗したので処理を中止します\n")
                       + QString::fromLocal8Bit(std::strerror(ENOENT)) + u'\n' + window.Path("missing/out.bin"));
    QVERIFY(joiningMeanwhile);
    // After a failure the row stays, so the user can name another output and try again, and the
    // bar is back at 0.
    QCOMPARE(window.Rows(), std::size_t(1));
    QCOMPARE(window.Child<QProgressBar>("ProgressBar1").value(), 0);
    QVERIFY(window.form.isVisible());
}

void MainWindowEventsTest::aFailureSaysItsCause()
{
    Window window({{"a.bin", "1"}, {"b.bin", "2"}});
    window.DropMade();
    const QString notAFolder = window.Path("not-a-folder");
    // An ordinary file where the path needs a folder makes the system answer ENOTDIR and not
    // ENOENT. The second line of the message must carry that reason, not a fixed one.
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    window.Edit().setText(notAFolder + "/out.bin");
    ModalAnswerer answerer;

    window.Click("Button1");
    QVERIFY(WaitForJoin(window.form));

    QCOMPARE(answerer.messages.size(), 1);
    const QStringList lines = answerer.messages.first().text.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("ファイルの作成に失敗したので処理を中止します"));
    QCOMPARE(lines[1], QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    QCOMPARE(lines[2], notAFolder + "/out.bin");
    QCOMPARE(window.Rows(), std::size_t(2));
}

// The parts on a stick, their checksum beside them: once the join has said
// its last, no descriptor of the program leads onto the stick or to the
// output, and the stick unmounts.
void MainWindowEventsTest::aFinishedJoinLetsGoOfEveryFile()
{
    const rennox::testing::LoopMount stick = rennox::testing::LoopMount::Tmpfs();
    if (!stick.Mounted())
        QSKIP(stick.SkipReason().c_str());
    const QString onStick = QFile::decodeName(QByteArray::fromStdString(stick.Point()));
    QStringList parts;
    for (const char* name : {"clip.mp4.001", "clip.mp4.002"}) {
        parts += onStick + '/' + QLatin1String(name);
        // Each part holds its own name as its contents, so the whole is the two names run
        // together, which is what the digest below is taken of. The temporary stream closes the
        // file at the end of the statement.
        std::ofstream(parts.last().toStdString(), std::ios::binary) << name;
    }
    std::ofstream(stick.Point() + "/SHA256SUMS")
        << rennox::testing::OpenSslSha256("clip.mp4.001clip.mp4.002") << "  clip.mp4\n";
    Window window;
    Drop(window.form, UriList(parts));
    const QString output = window.Path("clip.mp4");
    window.Edit().setText(output);
    ModalAnswerer answerer;

    window.Click("Button1");
    QVERIFY(WaitForJoin(window.form));

    QCOMPARE(answerer.messages.size(), 1);
    QVERIFY(answerer.messages.first().text.startsWith(QString::fromUtf8(rennox::core::kWholeMatches)));
    const auto held = [&] {
        QStringList leading;
        // Each entry of /proc/self/fd is a link from an open descriptor to what it leads to, so
        // this finds a file left open anywhere in the program.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            // A descriptor may be closed between being listed and being read. With an error code,
            // read_symlink gives an empty path then instead of throwing.
            std::error_code unreadable;
            const QString target = QFile::decodeName(
                QByteArray::fromStdString(std::filesystem::read_symlink(entry.path(), unreadable).string()));
            // The output is compared by its beginning, which also catches a temporary name made by
            // adding to it and the note the kernel adds to a deleted file's path.
            if (target.startsWith(onStick + '/') || target == onStick || target.startsWith(output))
                leading += target;
        }
        return leading;
    };
    // The join's thread may still be returning once its message is shown.
    QTRY_COMPARE(held(), QStringList());
    // Without flags, umount2 fails with EBUSY while something on the file system is still in use,
    // so success confirms what the list of descriptors showed.
    QCOMPARE(::umount2(stick.Point().c_str(), 0), 0);
}

void MainWindowEventsTest::aWholeThatMatchesItsChecksumIsToldInOneBox()
{
    Window window({{"movie.mkv.001", "first,"}, {"movie.mkv.002", "second"}});
    const QString sums = window.Path("SHA256SUMS");
    QFile list(sums);
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The digest is that of "first,second", the two parts in their order, and the line names the
    // output. Renaming the output below would leave the join without a checksum to compare.
    list.write(QCryptographicHash::hash("first,second", QCryptographicHash::Sha256).toHex() + "  movie.mkv\n");
    // Closing writes out what is still buffered; the join must find the line complete.
    list.close();
    window.DropMade();
    window.Edit().setText(window.Path("movie.mkv"));

    ModalAnswerer answerer;
    window.Click("Button1");
    QVERIFY(WaitForJoin(window.form));

    QCOMPARE(answerer.messages.size(), 1);
    const SeenMessage& told = answerer.messages.first();
    // One box holds the verdict, the kind of digest and the path of the list it came from.
    QCOMPARE(told.text, QString::fromUtf8(rennox::core::kWholeMatches) + QStringLiteral("\nSHA-256\n") + sums);
    QCOMPARE(told.title, QStringLiteral("Rennox"));
    QCOMPARE(told.icon, QMessageBox::NoIcon);
    QCOMPARE(told.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(told.format, Qt::PlainText);
    QCOMPARE(window.Rows(), std::size_t(0));
}

void MainWindowEventsTest::aPartWrittenDuringTheJoinGetsNoFalseVerdict_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources deleted") << true;
}

// Another program flips a page of the first part over and over while the
// join copies it. Run after run, whatever bytes the output took, the window
// never says the whole matched, says it does not match only of an output
// whose real digest differs, and names the part; nothing waiting for the
// proof is deleted.
void MainWindowEventsTest::aPartWrittenDuringTheJoinGetsNoFalseVerdict()
{
    QFETCH(bool, deleting);
    constexpr int kRuns = 6;
    const QString kRewritten = QString::fromUtf8(rennox::core::kSourcesRewritten);
    const QString kDiffers = QString::fromUtf8(rennox::core::kWholeDiffers);
    const QString kMatches = QString::fromUtf8(rennox::core::kWholeMatches);
    const QString kNoneDeleted = QString::fromUtf8(rennox::core::kNoneDeleted);
    // The first large enough that its copy takes many of the writer's turns.
    QList<QByteArray> parts;
    // The sizes are in MiB: 16 << 20 is 16777216 bytes for the first part and 1 << 20 is 1048576
    // for the other two.
    for (const int mib : {16, 1, 1}) {
        QByteArray bytes(mib << 20, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + parts.size() * 17 + i / 251) & 0xff);
        parts += bytes;
    }
    // This is the digest of the parts as they were made, before the writer touches them, so an
    // output that took changed bytes will differ from it.
    const std::string expected = rennox::testing::OpenSslSha256((parts[0] + parts[1] + parts[2]).toStdString());
    Window window;
    window.files.Make(QStringLiteral("SHA256SUMS"), QByteArray::fromStdString(expected) + "  clip.mkv\n");
    const QString output = window.Path("clip.mkv");
    QCheckBox& box = window.Child<QCheckBox>("CheckBox1");
    // Clicked only when the state is not the wanted one, since a click toggles.
    if (box.isChecked() != deleting)
        QTest::mouseClick(&box, Qt::LeftButton);
    QCOMPARE(box.isChecked(), deleting);

    // The outcome depends on how the writer and the copy fall together, so one run may show a
    // single case. The checks below must hold for whichever comes.
    for (int run = 0; run < kRuns; ++run) {
        QStringList made;
        // The parts are made anew for each run because the writer may have left the first one
        // changed. The old output goes as well, so that its digest cannot stand in for this run's.
        for (int i = 0; i < parts.size(); ++i)
            made += window.files.Make(QStringLiteral("clip.mkv.00%1").arg(i + 1), parts[i]);
        QFile::remove(output);
        Drop(window.form, UriList(made));
        QCOMPARE(window.Rows(), std::size_t(3));
        window.Edit().setText(output);
        auto writer = std::make_unique<rennox::testing::PageFlipper>(Bytes(made[0]), 8 << 20);
        // The join starts only once the writer is at work; otherwise the copy could be over before
        // the first change.
        QVERIFY(writer->WaitForFirstWrite());

        ModalAnswerer answerer;
        window.Click("Button1");
        QVERIFY(WaitForJoin(window.form));
        // The writer stops here, before the next run makes the same file again.
        writer.reset();

        // The digest of the output is taken by other code than the window's, so the verdict is
        // held against what is really on the disk.
        const std::string real = rennox::testing::OpenSslSha256OfFile(Bytes(output)).value_or("");
        QVERIFY(!answerer.messages.isEmpty());
        const QString told = answerer.messages.first().text;
        // With deletion asked for, the message has one more line saying that nothing was deleted.
        const QString tail = deleting ? QLatin1Char('\n') + kNoneDeleted : QString();
        if (told.startsWith(kDiffers)) {
            // This verdict blames the checksum list's path, not a part, and is right only if the
            // output's digest differs from the listed one.
            QCOMPARE(told, kDiffers + QLatin1Char('\n') + window.Path("SHA256SUMS") + tail);
            QVERIFY2(real != expected, qPrintable(QStringLiteral("run %1").arg(run)));
        } else if (told.startsWith(kMatches)) {
            // Both ways of saying that the whole matched are failures here: even with the right
            // digest, the part was being written while it was copied. The two texts tell them
            // apart.
            QFAIL(real == expected ? "the whole was said to match although a part was written during its copy"
                                   : "the whole was said to match an output whose digest differs");
        } else {
            // What remains is the message that a source was rewritten. It must name the first
            // part, and the output must have the expected digest, or the join should have said
            // that it differs.
            QCOMPARE(told, kRewritten + QLatin1Char('\n') + made[0] + tail);
            QVERIFY2(real == expected, qPrintable(QStringLiteral("run %1").arg(run)));
        }
        for (const QString& part : made)
            QVERIFY2(QFile::exists(part), qPrintable(part));
        QCOMPARE(window.Rows(), std::size_t(0));
    }
}

void MainWindowEventsTest::menus()
{
    Window window;
    QCOMPARE(window.Child<QMenu>("f1").title(), QStringLiteral("ファイル(&F)"));
    QCOMPARE(window.Child<QMenu>("Help1").title(), QStringLiteral("ヘルプ(&H)"));
    const QList<QAction*> file = window.Child<QMenu>("f1").actions();
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0]->objectName(), QStringLiteral("B1"));
    QCOMPARE(file[0]->text(), QStringLiteral("ﾊﾞｯﾁﾌｧｲﾙ生成(&B)"));
    QVERIFY(!file[0]->isEnabled());
    QCOMPARE(file[1]->objectName(), QStringLiteral("Exit1"));
    QCOMPARE(file[1]->text(), QStringLiteral("終了(&X)"));
    const QList<QAction*> help = window.Child<QMenu>("Help1").actions();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help[0]->objectName(), QStringLiteral("SearchforHelpOn1"));
    QCOMPARE(help[0]->text(), QStringLiteral("ﾄﾋﾟｯｸの検索(&H)"));
    QCOMPARE(help[1]->objectName(), QStringLiteral("About1"));
    QCOMPARE(help[1]->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    for (QAction* action : file + help)
        QVERIFY(action->shortcut().isEmpty());

    // Searching the topics does nothing at all.
    ModalAnswerer answerer([](QWidget& opened) { opened.close(); });
    help[0]->trigger();
    // A window opened through the event queue would need a moment to appear.
    QTest::qWait(30);
    QCOMPARE(answerer.otherWindows, 0);
    QVERIFY(answerer.messages.isEmpty());
    QVERIFY(window.form.isVisible());

    // The menus open from the keyboard with Alt and their letter.
    QTest::keyClick(&window.form, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(window.Child<QMenu>("Help1").isVisible());
    // An open menu holds mouse and keyboard, so it is closed before the window goes.
    QTest::keyClick(&window.Child<QMenu>("Help1"), Qt::Key_Escape);
    QTRY_VERIFY(!window.Child<QMenu>("Help1").isVisible());
}

void MainWindowEventsTest::exitClosesTheWindow()
{
    Window window({{"a.bin", "1"}});
    window.DropMade();
    // Without a join running the entry closes the window at once, although the list still has a
    // row. No answerer is set up here, as no question is expected.
    window.Child<QAction>("Exit1").trigger();
    QVERIFY(!window.form.isVisible());
}

QTEST_MAIN(MainWindowEventsTest)
#include "MainWindowEventsTest.moc"
