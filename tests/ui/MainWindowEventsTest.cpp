// Drives the main window through each of its events the way a user does:
// clicks, keys, menu entries and drops, with the real dialogs and message
// boxes answered from outside.
#include <QCheckBox>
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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <utility>

#include "core/Sorting.h"
#include "tests/support/TempDir.h"
#include "ui/PathText.h"
#include "UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// Sends the main window synthetic events and compares three sides of the result: the rows and
// output name behind Sources(), the widgets found by object name, and the files on disk. The tests
// build their own Program, and the helpers here read cells and the selection or press buttons and
// headers. A modal window can hold up the code that opened it, so a ModalAnswerer has to exist
// before the click or drop that brings one up. A join goes on after its click has returned, so
// WaitForJoin comes before its outcome is checked.
QString Cell(const Program& program, int row, int column)
{
    const QAbstractItemModel& model = *program.Child<QTreeView>("ListView1").model();
    return model.data(model.index(row, column)).toString();
}

// The full path of a row; the caption is shortened to the column's width.
QString Name(const Program& program, int row)
{
    // Decoded for comparison with the QString paths from Files. Bytes outside the file name
    // encoding do not survive this, so tests on such names compare FileName itself.
    return QFile::decodeName(QByteArray::fromStdString(program.form.Sources().Row(std::size_t(row)).FileName));
}

// Reads the view's own selection, giving -1 for none. Sources().Selected() is kept apart from it,
// and the two have to agree. The view allows a single selected row, so the first is the only one.
int SelectedViewRow(const Program& program)
{
    const QModelIndexList rows = program.Child<QTreeView>("ListView1").selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ClickHeader(Program& program, int column)
{
    QHeaderView& header = *program.Child<QTreeView>("ListView1").header();
    // The middle of the section, because a press near its edge would drag the column's width
    // instead. A section at 100 that is 60 wide is clicked at 130, counted in the viewport that
    // gets the click.
    const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                    header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
}

// A mouse event, not a call of the handler, so a button that is disabled or cut off from input
// stays unpressed. noInputReachesTheWindowDuringAJoin relies on that.
void Click(Program& program, const char* button)
{
    QTest::mouseClick(&program.Child<QPushButton>(button), Qt::LeftButton);
}

// Answers the first file dialog with `answer` and cancels it should it come
// back, as a dialog does that refuses what it was given.
std::function<void(QWidget&)> AnswerOnce(std::function<void(QWidget&)> answer)
{
    // The flag lives inside the closure, which is why the lambda is mutable. A copy would carry a
    // flag of its own.
    return [answer = std::move(answer), answered = false](QWidget& window) mutable {
        // The flag is set before the answer runs. The first call finds false and answers, the
        // second finds true and rejects, so a dialog that keeps coming back cannot hold up the
        // test.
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
    // A failure here returns from this helper alone; the calling test goes on with the failure
    // recorded.
    QVERIFY(dialog);
    // Later, so that a question it asks gets answered too.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

}  // namespace

// Qt Test runs these slots in the order declared, on one object. The slot ending in _data is no
// test itself: it supplies the rows for the slot it is named after.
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
    void browseButtonChoosesTheOutput();
    void browseCancelledOnEmptyEditForgetsTheName();
    void browseKeepsTheBytesOfTheOutputName_data();
    void browseKeepsTheBytesOfTheOutputName();
    void joinButtonJoinsAndEmptiesTheList();
    void outputNamingASourceIsRefused();
    void closeIsRefusedDuringAJoin();
    void noInputReachesTheWindowDuringAJoin();
    void aFailureIsToldWhileTheJoinStillRuns();
    void menus();
    void exitClosesTheWindow();
};

void MainWindowEventsTest::addButtonAddsTheChosenFile()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.txt"), "hello");
    Program program;
    SeenDialog seen;
    // In place before the click, since the dialog is opened and answered while the click is still
    // being handled.
    ModalAnswerer answerer(PickFile(a, &seen));
    Click(program, "Button3");

    QCOMPARE(answerer.otherWindows, 1);
    QCOMPARE(seen.title, QStringLiteral("追加するファイルを選択して下さい"));
    QCOMPARE(seen.filters, QStringList{QStringLiteral("全てのファイル (*)")});
    QVERIFY(!seen.save);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
    QCOMPARE(Name(program, 0), a);
    // Only the tail is compared, as the front of the path may have been cut to fit the column.
    QVERIFY(Cell(program, 0, 0).endsWith(QStringLiteral("/a.txt")));
    QCOMPARE(Cell(program, 0, 1), QStringLiteral("5"));
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 5"));
    // The suggestion puts _CAT before the extension of the first row's file, in the same folder:
    // a.txt gives a_CAT.txt.
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), files.Path(QStringLiteral("a_CAT.txt")));
    QCOMPARE(SelectedViewRow(program), 0);
    QVERIFY(answerer.messages.isEmpty());
}

void MainWindowEventsTest::addButtonCancelledAddsNothing()
{
    Program program;
    // The empty path stands for a cancelled dialog.
    ModalAnswerer answerer(PickFile({}));
    Click(program, "Button3");
    QCOMPARE(answerer.otherWindows, 1);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    // Still the bare word it started with. After Button7 has emptied a list the label reads "合計 0"
    // instead.
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計"));
}

void MainWindowEventsTest::addButtonAddsAFileByTheBytesOfItsName()
{
    const rennox::testing::TempDir dir;
    const std::string name = dir.Write("\x83\x65\x83\x58\x83\x67.bin", "abc");  // テスト in Shift_JIS
    Program program;
    // These bytes are not valid UTF-8, so an ordinary decode to QString would lose them. PathText
    // carries the name into the dialog, and the same bytes have to come back out.
    ModalAnswerer answerer(AnswerOnce(PickFile(PathText(name))));
    Click(program, "Button3");

    QCOMPARE(answerer.otherWindows, 1);
    QVERIFY(answerer.messages.isEmpty());
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
    // Compared as bytes, with no decoding that could make two different names look alike.
    QCOMPARE(QByteArray::fromStdString(program.form.Sources().Row(0).FileName), QByteArray::fromStdString(name));
    QCOMPARE(QByteArray::fromStdString(program.form.Sources().Output().Text()),
             QByteArray::fromStdString(dir / "\x83\x65\x83\x58\x83\x67_CAT.bin"));
}

void MainWindowEventsTest::emptyFileIsRefusedWithItsMessage()
{
    Files files;
    const QString empty = files.Make(QStringLiteral("empty.bin"), {});
    Program program;
    ModalAnswerer answerer(PickFile(empty));
    Click(program, "Button3");

    // A refused file gives exactly one message, which ends in its path, and no row.
    QCOMPARE(answerer.messages.size(), 1);
    const SeenMessage& message = answerer.messages.first();
    QCOMPARE(message.title, QStringLiteral("Rennox"));
    QCOMPARE(message.text, QStringLiteral("ファイルの異常です ") + empty);
    QCOMPARE(message.icon, QMessageBox::NoIcon);
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Plain text keeps a file name that looks like markup from being rendered as such.
    QCOMPARE(message.format, Qt::PlainText);
    QCOMPARE(message.modality, Qt::ApplicationModal);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
}

void MainWindowEventsTest::dropAddsInDropOrderAndRefusesFolders()
{
    Files files;
    const QString b = files.Make(QStringLiteral("b.dat"), "bb");
    const QString folder = files.Folder(QStringLiteral("folder"));
    const QString a = files.Make(QStringLiteral("a.dat"), "a");
    Program program;
    ModalAnswerer answerer;
    // The folder stands between the two files, so the drop has to carry on after a refusal.
    Drop(program.form, UriList({b, folder, a}));

    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text, QStringLiteral("ファイルの異常です ") + folder);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));
    QCOMPARE(Name(program, 0), b);
    QCOMPARE(Name(program, 1), a);
    // The last row added becomes the selected one. The total is 2 + 1 bytes, with nothing counted
    // for the folder.
    QCOMPARE(SelectedViewRow(program), 1);
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 3"));

    // A drop onto the output edit is a drop onto the window.
    Drop(program.Child<QLineEdit>("Edit1"), UriList({a}));
    // The same file again makes a row of its own: duplicates are kept, and two rows become three.
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(3));
    // The suggestion goes by the first row, so a later drop leaves it at b.dat.
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), files.Path(QStringLiteral("b_CAT.dat")));
}

void MainWindowEventsTest::dropKeepsNamesThatAreNotUtf8()
{
    Files files;
    // Put together as bytes, since a QString could not hold this name.
    const QByteArray name = QFile::encodeName(files.Path({})) + "/\x95\x5c\x8e\xa6.txt";  // 表示 in Shift_JIS
    {
        // The plain system call takes the bytes as they are, while QFile would start from a
        // QString.
        const int fd = ::creat(name.constData(), 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "xyz", 3), ssize_t(3));
        ::close(fd);
    }
    Program program;
    ModalAnswerer answerer;
    Drop(program.form, FileUrl(name));

    QVERIFY(answerer.messages.isEmpty());
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
    QCOMPARE(program.form.Sources().Row(0).FileName, name.toStdString());
    // The cell can only show a replacement character where a byte does not decode. The row behind
    // it still has the exact name, as the line above checks.
    QVERIFY(Cell(program, 0, 0).contains(QChar::ReplacementCharacter));
    // The byte 5C is a backslash in ASCII; it has to stay part of the name when _CAT goes in
    // before the extension.
    QCOMPARE(program.form.Sources().Output().Text(),
             (QFile::encodeName(files.Path({})) + "/\x95\x5c\x8e\xa6_CAT.txt").toStdString());
    ::unlink(name.constData());
}

void MainWindowEventsTest::dropOfANonLocalUrlIsRefused()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.dat"), "a");
    Program program;
    ModalAnswerer answerer;
    // The refused link comes first, so the file after it shows that the rest of the list is still
    // taken.
    Drop(program.form, "https://example.org/x.bin\r\n" + FileUrl(QFile::encodeName(a)) + "\r\n");
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text, QStringLiteral("ファイルの異常です https://example.org/x.bin"));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
}

void MainWindowEventsTest::dropReturnsAtOnceAndTellsInDropOrder()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.dat"), "a");
    const QString empty = files.Make(QStringLiteral("empty.dat"), "");
    const QString b = files.Make(QStringLiteral("b.dat"), "bb");
    Program program;
    ModalAnswerer answerer;
    QMimeData data;
    // The events are built and sent by hand here, so that the state between the return of the drop
    // event and the adding of its entries can be looked at.
    data.setData(QStringLiteral("text/uri-list"),
                 UriList({a, empty}) + "https://example.org/x.bin\r\n" + UriList({b}));
    const QPoint at = program.form.rect().center();
    // A real drag enters the window before it drops, so that event goes first.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&program.form, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);

    QApplication::sendEvent(&program.form, &drop);

    // Back at once: accepted, nothing read or told yet.
    QVERIFY(drop.isAccepted());
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QVERIFY(answerer.messages.isEmpty());
    // Runs the event loop until both good entries are in; the entries are handled there, not in
    // the drop event.
    QTRY_COMPARE(program.form.Sources().RowCount(), std::size_t(2));
    QCOMPARE(Name(program, 0), a);
    QCOMPARE(Name(program, 1), b);
    // No wait is needed for the messages: b is the last entry, so once its row is there both
    // refusals before it must have been told.
    QCOMPARE(answerer.messages.size(), 2);
    QCOMPARE(answerer.messages[0].text, QStringLiteral("ファイルの異常です ") + empty);
    QCOMPARE(answerer.messages[1].text, QStringLiteral("ファイルの異常です https://example.org/x.bin"));
}

void MainWindowEventsTest::removeAndRemoveAll()
{
    Files files;
    QStringList paths;
    for (const char* name : {"1.bin", "2.bin", "3.bin"})
        paths += files.Make(QString::fromLatin1(name), "1234");
    Program program;
    Drop(program.form, UriList(paths));
    // Three files of 4 bytes each, so the total goes from 12 to 8 to 0 as rows are removed.
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 12"));

    Click(program, "Button4");  // the last row, selected by the drop
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 8"));
    Click(program, "Button4");  // nothing selected now
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));

    Click(program, "Button7");
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 0"));
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), QString());
    // With no text and no chosen name left, the next file added can bring a suggestion again.
    QVERIFY(!program.form.Sources().Output().Named());
}

void MainWindowEventsTest::moveButtonsWalkTheSelectedRow()
{
    Files files;
    QStringList paths;
    for (const char* name : {"x.bin", "y.bin", "z.bin"})
        paths += files.Make(QString::fromLatin1(name), "1");
    Program program;
    Drop(program.form, UriList(paths));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");

    Click(program, "Button6");  // last row: nothing
    QCOMPARE(Name(program, 2), files.Path(QStringLiteral("z.bin")));
    // Two steps carry z from row 2 to row 0, which gives z, x, y. The selection has to travel with
    // it, or the second click would move another file.
    Click(program, "Button5");
    Click(program, "Button5");
    QCOMPARE(Name(program, 0), files.Path(QStringLiteral("z.bin")));
    QCOMPARE(SelectedViewRow(program), 0);
    // The suggestion follows whichever file is first, so moving rows changes it too.
    QCOMPARE(edit.text(), files.Path(QStringLiteral("z_CAT.bin")));
    Click(program, "Button5");  // first row: nothing
    QCOMPARE(SelectedViewRow(program), 0);
    // One step down gives x, z, y, and x takes over the suggestion.
    Click(program, "Button6");
    QCOMPARE(Name(program, 0), files.Path(QStringLiteral("x.bin")));
    QCOMPARE(Name(program, 1), files.Path(QStringLiteral("z.bin")));
    QCOMPARE(SelectedViewRow(program), 1);
    QCOMPARE(edit.text(), files.Path(QStringLiteral("x_CAT.bin")));
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 3"));

    // Clearing the selection in the view must reach Sources() as well. Button5 then has no row to
    // move, and z stays at row 1.
    program.Child<QTreeView>("ListView1").clearSelection();
    QVERIFY(!program.form.Sources().Selected());
    Click(program, "Button5");
    QCOMPARE(Name(program, 1), files.Path(QStringLiteral("z.bin")));
}

void MainWindowEventsTest::headerClicksSortInAlternatingDirection()
{
    Files files;
    // Sizes 3, 1, 2 and names whose order differs from the sizes' order;
    // the folders take part in a sort by name, and case does not count.
    const QString c = files.Make(QStringLiteral("a/Zed.bin"), "333");
    const QString a = files.Make(QStringLiteral("B/alpha.bin"), "1");
    const QString b = files.Make(QStringLiteral("c/beta.bin"), "22");
    Program program;
    // SortOrder belongs to the namespace, not to a window, so its value is checked before the test
    // relies on it. Every header click below flips it, whichever column is hit.
    QCOMPARE(rennox::core::SortOrder, 1);
    ClickHeader(program, 2);  // an empty list: only the direction flips
    QCOMPARE(rennox::core::SortOrder, -1);
    ClickHeader(program, 2);
    QCOMPARE(rennox::core::SortOrder, 1);

    Drop(program.form, UriList({a, b, c}));
    QCOMPARE(SelectedViewRow(program), 2);  // c, the last one dropped

    // SortOrder is 1 again after two flips, so this sort ascends. The files were dropped in order
    // of size already, which leaves c selected at row 2, and the flip to -1 makes the next sort
    // descend.
    ClickHeader(program, 1);  // ascending by size
    QCOMPARE(Cell(program, 0, 1), QStringLiteral("1"));
    QCOMPARE(Cell(program, 1, 1), QStringLiteral("2"));
    QCOMPARE(Cell(program, 2, 1), QStringLiteral("3"));
    QCOMPARE(SelectedViewRow(program), 2);
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), files.Path(QStringLiteral("B/alpha_CAT.bin")));

    // Were case to count, B would come before a and the result would be c/, a/, B/.
    ClickHeader(program, 0);  // descending by full path: c/, B/, a/
    QCOMPARE(Name(program, 0), b);
    QCOMPARE(Name(program, 1), a);
    QCOMPARE(Name(program, 2), c);
    QCOMPARE(SelectedViewRow(program), 2);
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), files.Path(QStringLiteral("c/beta_CAT.bin")));

    ClickHeader(program, 0);  // ascending again
    QCOMPARE(Name(program, 0), c);
    // The selected file went from row 2 to row 0 and the selection went along. A selection kept by
    // row number would still be at 2.
    QCOMPARE(SelectedViewRow(program), 0);
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 6"));
}

void MainWindowEventsTest::clickingARowSelectsIt()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    const QString b = files.Make(QStringLiteral("b.bin"), "2");
    Program program;
    Drop(program.form, UriList({a, b}));
    QTreeView& view = program.Child<QTreeView>("ListView1");
    // Hits the last column rather than the name, so this also shows that a click anywhere along
    // the row selects it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(0, 2)).center());
    // The click has to arrive in both places: the list's own selection, which the buttons act on,
    // and the highlight in the view.
    QCOMPARE(program.form.Sources().Selected(), std::optional<std::size_t>(0));
    QVERIFY(view.selectionModel()->isRowSelected(0, {}));

    // Still highlighted with the focus elsewhere, and never edited in place.
    program.Child<QLineEdit>("Edit1").setFocus();
    QCOMPARE(view.palette().color(QPalette::Inactive, QPalette::Highlight),
             view.palette().color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    // Equal heights let the view work out where a row is without measuring the ones before it,
    // which matters for long lists.
    QVERIFY(view.uniformRowHeights());

    // Acts on the row the click chose: row 0 goes and b moves up into its place.
    Click(program, "Button4");
    QCOMPARE(Name(program, 0), b);
}

void MainWindowEventsTest::keysInTheOutputEditNameTheOutput()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    const QString b = files.Make(QStringLiteral("b.bin"), "2");
    Program program;
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    // Bound once and read after every step, so the checks follow the live output name.
    const rennox::core::OutputName& output = program.form.Sources().Output();

    // One character into the empty edit does not name the output...
    QTest::keyClick(&edit, Qt::Key_Q);
    QCOMPARE(edit.text(), QStringLiteral("q"));
    QVERIFY(!output.Named());
    // The output is not named yet, so the drop may replace the typed q with a suggestion.
    Drop(program.form, UriList({a}));
    QCOMPARE(edit.text(), files.Path(QStringLiteral("a_CAT.bin")));

    // ...Delete does not either, Backspace does.
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QVERIFY(!output.Named());
    // The stored text follows the edit even while it still counts as a suggestion.
    QCOMPARE(output.Text(), edit.text().toStdString());
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QVERIFY(output.Named());
    const QString typed = edit.text();
    // Named by now, so b adds a row but leaves the typed text alone.
    Drop(program.form, UriList({b}));
    QCOMPARE(edit.text(), typed);
    QCOMPARE(output.Text(), typed.toStdString());

    // The edit empties with the list, and suggestions come back.
    QTest::mouseClick(&program.Child<QPushButton>("Button7"), Qt::LeftButton);
    QCOMPARE(edit.text(), QString());
    QVERIFY(!output.Named());
    // Two keys are needed: the first goes into an empty edit and does not count, as with q above,
    // and the second names the output.
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QVERIFY(output.Named());
}

void MainWindowEventsTest::inputMethodCommitNamesTheOutput()
{
    Program program;
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    edit.setFocus();
    // An input method delivers its text in one commit without key presses, so a rule that looked
    // at keys alone would miss it. Unlike a single key, the commit names the output even from an
    // empty edit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("出力"));
    QApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QStringLiteral("出力"));
    QVERIFY(program.form.Sources().Output().Named());
    QCOMPARE(program.form.Sources().Output().Text(), std::string("出力"));
}

void MainWindowEventsTest::enterInTheOutputEditStartsNothing()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    Program program;
    Drop(program.form, UriList({a}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    // Return and the keypad's Enter are different key codes, so both are tried.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
    QVERIFY(!QFile::exists(files.Path(QStringLiteral("a_CAT.bin"))));
}

void MainWindowEventsTest::browseButtonChoosesTheOutput()
{
    Files files;
    // The file has to exist, or the dialog would have no overwrite question to ask.
    const QString existing = files.Make(QStringLiteral("old.out"), "old");
    Program program;
    SeenDialog seen;
    ModalAnswerer answerer(PickFile(existing, &seen));
    QTest::mouseClick(&program.Child<QPushButton>("Button2"), Qt::LeftButton);

    QCOMPARE(seen.title, QStringLiteral("出力するファイル名を指定して下さい"));
    QCOMPARE(seen.filters, QStringList{QStringLiteral("全てのファイル (*)")});
    QVERIFY(seen.save);
    QVERIFY(seen.confirmsOverwrite);
    QCOMPARE(answerer.messages.size(), 1);  // the dialog's own overwrite question
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), existing);
    // A name picked in the dialog counts as chosen, just as a typed one does.
    QVERIFY(program.form.Sources().Output().Named());
}

void MainWindowEventsTest::browseCancelledOnEmptyEditForgetsTheName()
{
    Program program;
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // The state this test needs: two keys named the output, and taking both characters away again
    // left it named with an empty text.
    QVERIFY(program.form.Sources().Output().Named());
    QCOMPARE(edit.text(), QString());
    ModalAnswerer answerer(PickFile({}));
    QTest::mouseClick(&program.Child<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(answerer.otherWindows, 1);
    // Cancelling over an empty edit drops the leftover claim to a name, so that suggestions can
    // come back.
    QVERIFY(!program.form.Sources().Output().Named());
}

void MainWindowEventsTest::browseKeepsTheBytesOfTheOutputName_data()
{
    QTest::addColumn<QByteArray>("folder");  // inside the test's own, none when empty
    QTest::addColumn<bool>("outputThere");
    QTest::newRow("new output") << QByteArray() << false;
    QTest::newRow("output already there") << QByteArray() << true;
    // Here the folder part is not UTF-8 either, so the dialog has to open in such a folder as well
    // as keep the file name.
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
        QVERIFY(std::filesystem::create_directory(where));
    }
    const std::string source = where + "/\x83\x65\x83\x58\x83\x67.bin";
    const std::string output = where + "/\x83\x65\x83\x58\x83\x67_CAT.bin";
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the drop reads its size.
    std::ofstream(source, std::ios::binary) << "abc";
    if (outputThere)
        std::ofstream(output, std::ios::binary) << "old";
    Program program;
    Drop(program.form, FileUrl(QByteArray::fromStdString(source)));
    // The starting point: the suggestion itself already has the exact bytes, so a difference found
    // after the dialog comes from the dialog.
    QCOMPARE(QByteArray::fromStdString(program.form.Sources().Output().Text()), QByteArray::fromStdString(output));

    // AcceptAsShown changes nothing in the dialog, so the name that comes back is the one it was
    // opened with.
    ModalAnswerer answerer(AnswerOnce(AcceptAsShown));
    Click(program, "Button2");

    QCOMPARE(answerer.otherWindows, 1);
    // The question the dialog asks before it replaces a file.
    QCOMPARE(answerer.messages.size(), outputThere ? 1 : 0);
    if (outputThere) {
        QCOMPARE(answerer.messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(QByteArray::fromStdString(program.form.Sources().Output().Text()), QByteArray::fromStdString(output));
    // The edit holds a QString, so it is compared with what PathText makes of the bytes; the line
    // above compares the bytes themselves.
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), PathText(output));
    // Accepting the suggestion unchanged still counts as choosing it.
    QVERIFY(program.form.Sources().Output().Named());
}

void MainWindowEventsTest::joinButtonJoinsAndEmptiesTheList()
{
    Files files;
    const QString a = files.Make(QStringLiteral("part1"), "first,");
    const QString b = files.Make(QStringLiteral("part2"), "second");
    Program program;
    Drop(program.form, UriList({a, b}));
    // With the box ticked the join removes its sources, which the two checks for a and b below
    // expect. Left clear, it keeps them, as noInputReachesTheWindowDuringAJoin checks.
    QTest::mouseClick(&program.Child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    QVERIFY(program.Child<QCheckBox>("CheckBox1").isChecked());

    QList<int> positions;
    connect(&program.Child<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, this,
            [&positions](int value) { positions.append(value); });
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    // The click only starts the join, so the output is not complete until this returns.
    QVERIFY(WaitForJoin(program.form));

    QVERIFY(answerer.messages.isEmpty());
    // part1 has no extension, so _CAT simply goes at the end.
    QFile output(files.Path(QStringLiteral("part1_CAT")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QCOMPARE(program.Child<QLabel>("Label1").text(), QStringLiteral("合計 0"));
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), QString());
    // One step for each of the two sources, then back to 0, while the maximum stays at 2. The
    // signal is sent only when the value changes, so setting the 0 it already has would leave no
    // entry here.
    QCOMPARE(positions, (QList<int>{1, 2, 0}));
    QCOMPARE(program.Child<QProgressBar>("ProgressBar1").maximum(), 2);
    QVERIFY(!program.form.Joining());
}

void MainWindowEventsTest::outputNamingASourceIsRefused()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    Program program;
    Drop(program.form, UriList({a}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    edit.selectAll();
    // Typed over the selected suggestion. The blanks around the path must not hide that it names a
    // row of the list, whose file the join would otherwise write over.
    QTest::keyClicks(&edit, QStringLiteral("  ") + a + QStringLiteral(" "));
    ModalAnswerer answerer;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    // The refusal comes within the click and no join starts, so there is nothing to wait for.
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text,
             QStringLiteral("結合するファイル名を出力ファイルに指定する事はできません"));
    QCOMPARE(answerer.messages.first().title, QStringLiteral("Rennox"));
    QCOMPARE(edit.text(), a);  // trimmed by the check
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
}

void MainWindowEventsTest::closeIsRefusedDuringAJoin()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    const QString b = files.Make(QStringLiteral("b.bin"), "2");
    Program program;
    Drop(program.form, UriList({a, b}));

    // The join runs until the window's thread has taken its end, so every
    // request made before the event loop runs again finds it running.
    Click(program, "Button1");
    QVERIFY(program.form.Joining());
    QCloseEvent close;
    QApplication::sendEvent(&program.form, &close);
    // A close event starts out accepted, so false means that the window itself turned it down.
    QVERIFY(!close.isAccepted());
    program.Child<QAction>("Exit1").trigger();
    QVERIFY(program.form.isVisible());
    // A request that waits in the queue is answered when it is taken, still
    // during the join, and is not carried out later.
    QCoreApplication::postEvent(&program.form, new QCloseEvent, Qt::HighEventPriority);
    QVERIFY(WaitForJoin(program.form));
    // Some more turns of the event loop, in which a close that had only been put off would show.
    QTest::qWait(50);

    QVERIFY(program.form.isVisible());
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QVERIFY(QFile::exists(files.Path(QStringLiteral("a_CAT.bin"))));
}

void MainWindowEventsTest::noInputReachesTheWindowDuringAJoin()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    const QString b = files.Make(QStringLiteral("b.bin"), "2");
    const QString c = files.Make(QStringLiteral("c.bin"), "3");
    Program program;
    Drop(program.form, UriList({a, b}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    const QString output = edit.text();
    QCheckBox& box = program.Child<QCheckBox>("CheckBox1");

    Click(program, "Button1");
    QVERIFY(program.form.Joining());
    // From here each way in is tried while the join counts as running: button, check box by mouse
    // and by key, typing, both menus and a drop.
    Click(program, "Button7");
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_Space);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    // Alt+F is the letter of the menu f1. The click after it goes for Help1 at its place in the
    // menu bar.
    QTest::keyClick(&program.form, Qt::Key_F, Qt::AltModifier);
    QTest::mouseClick(program.form.menuBar(), Qt::LeftButton, {},
                      program.form.menuBar()->actionGeometry(program.Child<QMenu>("Help1").menuAction()).center());
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), UriList({c}));
    QDropEvent drop(QPointF(program.form.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&program.form, &drop);

    QCOMPARE(program.form.Sources().RowCount(), std::size_t(2));
    QVERIFY(!box.isChecked());
    QCOMPARE(edit.text(), output);
    // The edit was not empty, so an x that got through would have named the output. This shows
    // that the key never arrived, beyond the text being unchanged.
    QVERIFY(!program.form.Sources().Output().Named());
    QVERIFY(!program.Child<QMenu>("f1").isVisible());
    QVERIFY(!program.Child<QMenu>("Help1").isVisible());
    QVERIFY(!drop.isAccepted());
    QVERIFY(WaitForJoin(program.form));
    // The join itself went on undisturbed: it emptied the list and, with the box clear, kept both
    // sources.
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
    QVERIFY(QFile::exists(a) && QFile::exists(b));

    // Afterwards the same input acts again.
    QTest::mouseClick(&box, Qt::LeftButton);
    QVERIFY(box.isChecked());
    QTest::keyClick(&program.form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(program.Child<QMenu>("f1").isVisible());
    // An open menu takes the keyboard and mouse for itself, so it is closed before the test ends.
    QTest::keyClick(&program.Child<QMenu>("f1"), Qt::Key_Escape);
}

void MainWindowEventsTest::aFailureIsToldWhileTheJoinStillRuns()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    Program program;
    Drop(program.form, UriList({a}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    // The folder "missing" is never made, so the output cannot be created and the join has to
    // fail.
    edit.setText(files.Path(QStringLiteral("missing/out.bin")));

    // The box is answered with a real click, which the window must let
    // through to it although the join still counts as running.
    QString text;
    bool joiningMeanwhile = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box is on the screen do nothing. A text already taken marks the box as
        // answered, so later ticks neither click again nor overwrite what was noted.
        if (!box || !box->isVisible() || !text.isEmpty())
            return;
        text = box->text();
        // Noted before the click, because once the box is gone the join can come to its end.
        joiningMeanwhile = program.form.Joining();
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });
    // Started before the join, since the box waits in an event loop of its own and only something
    // run from there can answer it.
    answer.start(5);
    Click(program, "Button1");
    QVERIFY(WaitForJoin(program.form));

    QCOMPARE(text, QStringLiteral("ファイルの作成に失敗したので処理を中止します"));
    QVERIFY(joiningMeanwhile);
    // After a failure the row stays, unlike after a finished join, and the progress bar is at 0.
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(1));
    QCOMPARE(program.Child<QProgressBar>("ProgressBar1").value(), 0);
    QVERIFY(program.form.isVisible());
}

void MainWindowEventsTest::menus()
{
    Program program;
    QCOMPARE(program.Child<QMenu>("f1").title(), QStringLiteral("ファイル(&F)"));
    QCOMPARE(program.Child<QMenu>("Help1").title(), QStringLiteral("ヘルプ(&H)"));
    const QList<QAction*> file = program.Child<QMenu>("f1").actions();
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0]->objectName(), QStringLiteral("B1"));
    QCOMPARE(file[0]->text(), QStringLiteral("ﾊﾞｯﾁﾌｧｲﾙ生成(&B)"));
    QVERIFY(!file[0]->isEnabled());
    QCOMPARE(file[1]->objectName(), QStringLiteral("Exit1"));
    QCOMPARE(file[1]->text(), QStringLiteral("終了(&X)"));
    const QList<QAction*> help = program.Child<QMenu>("Help1").actions();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help[0]->objectName(), QStringLiteral("SearchforHelpOn1"));
    QCOMPARE(help[0]->text(), QStringLiteral("ﾄﾋﾟｯｸの検索(&H)"));
    QCOMPARE(help[1]->objectName(), QStringLiteral("About1"));
    QCOMPARE(help[1]->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    // The letters after & work inside an open menu. None of the four entries has a key combination
    // that works without opening it.
    for (QAction* action : file + help)
        QVERIFY(action->shortcut().isEmpty());

    // Searching the topics does nothing at all.
    ModalAnswerer answerer([](QWidget& window) { window.close(); });
    // Should a window appear after all, the answerer closes it, so it is counted below instead of
    // blocking the test.
    help[0]->trigger();
    // Leaves time for a window that would open only once the event loop runs.
    QTest::qWait(30);
    QCOMPARE(answerer.otherWindows, 0);
    QVERIFY(answerer.messages.isEmpty());
    QVERIFY(program.form.isVisible());

    // The menus open from the keyboard with Alt and their letter.
    QTest::keyClick(&program.form, Qt::Key_H, Qt::AltModifier);
    // The menu may open a few events after the key, so this waits for it rather than checking
    // once.
    QTRY_VERIFY(program.Child<QMenu>("Help1").isVisible());
    // Sent to the menu, which has the keyboard while it is open.
    QTest::keyClick(&program.Child<QMenu>("Help1"), Qt::Key_Escape);
    QTRY_VERIFY(!program.Child<QMenu>("Help1").isVisible());
}

void MainWindowEventsTest::exitClosesTheWindow()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "1");
    Program program;
    Drop(program.form, UriList({a}));
    // With no join running the same entry that closeIsRefusedDuringAJoin sees turned down closes
    // the window at once, although a file is still in the list.
    program.Child<QAction>("Exit1").trigger();
    QVERIFY(!program.form.isVisible());
}

// Supplies the main function with the application object that the widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(MainWindowEventsTest)
#include "MainWindowEventsTest.moc"
