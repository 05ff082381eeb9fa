// The main window as laid out: names, captions, places, tab order, fonts,
// and how the controls follow a change of the window's size.
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// The designed sizes apply to this central widget, not to the whole form, whose height also
// includes the menu bar. The reference belongs to the form, so it must not outlive the Program it
// came from.
QWidget& Client(const Program& program) { return *program.form.centralWidget(); }

}  // namespace

// Each slot builds its own Program, so no test sees sizes or list entries left by another and the
// slots can run alone or in any order. Tests that resize the window wait with the QTRY_ macros
// before reading geometry, because the layout may settle only once events have been processed.
class MainWindowLayoutTest final : public QObject {
    Q_OBJECT

private slots:
    void windowTitleSizeAndFont();
    // Qt Test pairs this with controlsAsDesigned() through the _data suffix and runs that slot
    // once per row, so the two names must change together.
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void tabOrder();
    void listColumns();
    void wideningMovesAndStretchesByTheSameAmount();
    void theWindowStopsAtItsMinimumSize();
    void namesShortenAndLengthenWithTheList();
    void everyControlHasAnAccessibleName();
};

void MainWindowLayoutTest::windowTitleSizeAndFont()
{
    Program program;
    QCOMPARE(program.form.windowTitle(), QStringLiteral("Rennox"));
    QCOMPARE(program.form.objectName(), QStringLiteral("TForm1"));
    QCOMPARE(Client(program).size(), QSize(497, 277));
    // The client area must begin exactly where the menu bar ends; an overlap or a gap would shift
    // every control on screen although their own geometries still matched.
    QCOMPARE(Client(program).mapTo(&program.form, QPoint(0, 0)).y(), program.form.menuBar()->height());
    QVERIFY(!program.form.windowIcon().isNull());
    QVERIFY(!program.form.windowIcon().pixmap(QSize(16, 16)).isNull());
    QVERIFY(program.form.acceptDrops());

    for (QWidget* control : program.form.findChildren<QWidget*>()) {
        // findChildren() is recursive and also returns Qt's internal helpers, which are nameless
        // or carry the qt_ prefix. Only the named controls have to follow the design font.
        if (control->objectName().startsWith(QLatin1String("qt_")) || control->objectName().isEmpty())
            continue;
        // pixelSize() is -1 for a font set in points, so this also demands that the size was given
        // in pixels.
        QVERIFY2(control->font().pixelSize() == 12, qPrintable(control->objectName()));
        // Both sides go through QFontInfo, which reports the family really in use. On a machine
        // without the font, both resolve to the same substitute and the comparison can still hold.
        QCOMPARE(QFontInfo(control->font()).family(), QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family());
    }
}

void MainWindowLayoutTest::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // Captions are decoded as UTF-8 because they hold Japanese text and arrows. The control's name
    // doubles as the row name, so a failure points at the control.
    const auto row = [](const char* name, const char* parent, QRect geometry, const char* caption) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << geometry
                            << QString::fromUtf8(caption);
    };
    // Geometry is relative to the parent named in the row. The three children of ClientArea stack
    // without gaps: 81 + 183 + 13 = 277, the client height.
    row("ProgressBar1", "ClientArea", {0, 264, 497, 13}, "");
    row("GroupBox1", "ClientArea", {0, 0, 497, 81}, "出力");
    row("GroupBox2", "ClientArea", {0, 81, 497, 183}, "結合元ファイルリスト");
    row("Edit1", "GroupBox1", {8, 16, 420, 25}, "");
    row("Button1", "GroupBox1", {438, 48, 49, 25}, "実行");
    row("Button2", "GroupBox1", {438, 16, 49, 25}, "参照");
    row("CheckBox1", "GroupBox1", {8, 48, 185, 25}, "結合元ファイルを順次削除する");
    row("Label1", "GroupBox2", {16, 160, 404, 17}, "合計");
    row("ListView1", "GroupBox2", {8, 16, 420, 140}, "");
    row("Button3", "GroupBox2", {438, 17, 49, 25}, "追加");
    row("Button4", "GroupBox2", {438, 49, 49, 25}, "削除");
    row("Button5", "GroupBox2", {438, 113, 49, 25}, "↑");
    row("Button6", "GroupBox2", {438, 145, 49, 25}, "↓");
    row("Button7", "GroupBox2", {438, 81, 49, 25}, "全削除");
}

void MainWindowLayoutTest::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    Program program;
    QWidget& control = program.Child<QWidget>(name.toLatin1().constData());
    QCOMPARE(control.parentWidget()->objectName(), parent);
    QCOMPARE(control.geometry(), geometry);
    // QAbstractButton covers both the push buttons and the check box. ListView1 matches no branch,
    // so only its parent and geometry are checked here and its caption column stays empty.
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        QCOMPARE(button->text(), caption);
        // Neither default flag may be set, so that Enter pressed in another control does not
        // trigger a button.
        if (auto* push = qobject_cast<QPushButton*>(button))
            QVERIFY(!push->isDefault() && !push->autoDefault());
        else
            QVERIFY(!button->isChecked());
    } else if (auto* box = qobject_cast<QGroupBox*>(&control)) {
        QCOMPARE(box->title(), caption);
    } else if (auto* label = qobject_cast<QLabel*>(&control)) {
        QCOMPARE(label->text(), caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        QCOMPARE(edit->text(), caption);
    } else if (auto* bar = qobject_cast<QProgressBar*>(&control)) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }
}

void MainWindowLayoutTest::tabOrder()
{
    Program program;
    QStringList order;
    QWidget* start = &program.Child<QWidget>("Edit1");
    QWidget* widget = start;
    // The focus chain is circular and also links widgets that Tab skips, hence the focus policy
    // test. Starting at Edit1 makes the result independent of where the chain begins.
    do {
        if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().startsWith(QLatin1String("qt_")))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    // Button1 comes before Button2 although it sits lower in the group (y 48 against 16), so the
    // order cannot be derived from the positions.
    QCOMPARE(order, (QStringList{"Edit1", "Button1", "Button2", "CheckBox1", "ListView1", "Button3", "Button4",
                                 "Button5", "Button6", "Button7"}));
}

void MainWindowLayoutTest::listColumns()
{
    Program program;
    QTreeView& view = program.Child<QTreeView>("ListView1");
    const QAbstractItemModel& model = *view.model();
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("ｻｲｽﾞ"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("更新日時"));
    // The mask drops any vertical flag, so only the horizontal alignment counts.
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
             Qt::AlignRight);
    QCOMPARE(view.header()->sectionSize(1), 60);
    QCOMPARE(view.header()->sectionSize(2), 120);
    // The name column takes what the fixed ones leave: 60 + 120 = 180. The viewport is measured,
    // not the view, because the view's frame is not available to columns.
    QCOMPARE(view.header()->sectionSize(0), view.viewport()->width() - 180);
    QVERIFY(view.header()->sectionsClickable());
    QVERIFY(!view.rootIsDecorated());
    QCOMPARE(model.rowCount(), 0);
}

void MainWindowLayoutTest::wideningMovesAndStretchesByTheSameAmount()
{
    Program program;
    const auto geometry = [&program](const char* name) { return program.Child<QWidget>(name).geometry(); };
    const QStringList names{"Edit1",   "Button1", "Button2", "CheckBox1", "Label1",       "ListView1", "Button3",
                            "Button4", "Button5", "Button6", "Button7",   "ProgressBar1", "GroupBox1", "GroupBox2"};
    // Geometries must be recorded before the resize, since moved() compares against them.
    QMap<QString, QRect> before;
    for (const QString& name : names)
        before[name] = geometry(name.toLatin1().constData());
    QTreeView& view = program.Child<QTreeView>("ListView1");
    const int nameColumn = view.header()->sectionSize(0);

    program.form.resize(program.form.width() + 100, program.form.height() + 40);
    QTRY_COMPARE(Client(program).size(), QSize(597, 317));

    // The arguments are changes in x, y, width and height. A failing QCOMPARE returns from this
    // lambda only, so the remaining controls are still checked.
    const auto moved = [&](const char* name, int dx, int dy, int dw, int dh) {
        const QRect b = before[QString::fromLatin1(name)];
        QCOMPARE(geometry(name), QRect(b.x() + dx, b.y() + dy, b.width() + dw, b.height() + dh));
    };
    moved("Edit1", 0, 0, 100, 0);
    moved("Button1", 100, 0, 0, 0);
    moved("Button2", 100, 0, 0, 0);
    moved("CheckBox1", 0, 0, 0, 0);
    moved("GroupBox1", 0, 0, 100, 0);
    moved("GroupBox2", 0, 0, 100, 40);
    moved("ProgressBar1", 0, 40, 100, 0);
    moved("ListView1", 0, 0, 100, 40);
    moved("Label1", 0, 40, 100, 0);
    for (const char* button : {"Button3", "Button4", "Button5", "Button6", "Button7"})
        moved(button, 100, 0, 0, 0);
    // The whole 100 pixels go to the name column; the other two keep their widths.
    QCOMPARE(view.header()->sectionSize(0), nameColumn + 100);
    QCOMPARE(view.header()->sectionSize(1), 60);
    QCOMPARE(view.header()->sectionSize(2), 120);
}

void MainWindowLayoutTest::theWindowStopsAtItsMinimumSize()
{
    Program program;
    program.form.resize(10, 10);
    // The request for 10 x 10 is clamped to the form's minimum, which leaves this client area.
    QTRY_COMPARE(Client(program).size(), QSize(266, 275));
    // The gaps to the right edge hold at the smallest size as well.
    QCOMPARE(program.Child<QWidget>("Button3").geometry().right(), 266 - 10 - 1);
    // Edit1 ends at 8 + 420 = 428 in the 497 wide design, a gap of 69. QRect::right() is x + width
    // - 1, hence the extra 1: 266 - 69 - 1 = 196.
    QCOMPARE(program.Child<QWidget>("Edit1").geometry().right(), 266 - 69 - 1);
    QTreeView& view = program.Child<QTreeView>("ListView1");
    QVERIFY(view.header()->sectionSize(0) > 0);
}

void MainWindowLayoutTest::namesShortenAndLengthenWithTheList()
{
    // Declared before the Program so that it is destroyed after it, and the window never outlives
    // its test files.
    Files files;
    const QString deep = files.Make(QStringLiteral("first folder/second folder/third folder/report.txt"), "x");
    Program program;
    Drop(program.form, UriList({deep}));
    QTreeView& view = program.Child<QTreeView>("ListView1");
    // Reads the model anew on each call, which lets the QTRY_ macros poll until the text has
    // changed.
    const auto caption = [&view] { return view.model()->data(view.model()->index(0, 0)).toString(); };
    const QFontMetrics metrics(view.font());

    program.form.resize(QSize(2000, program.form.height()));
    QTRY_COMPARE(caption(), deep);

    program.form.resize(QSize(450, program.form.height()));
    QTRY_VERIFY(caption() != deep);
    // The root slash and the file name survive while folders between them give way to dots. How
    // many trailing folders remain depends on the font, so only both ends are checked.
    QVERIFY2(caption().startsWith(QStringLiteral("/.../")), qPrintable(caption()));
    QVERIFY(caption().endsWith(QStringLiteral("/report.txt")));
    QVERIFY(metrics.horizontalAdvance(caption()) <= view.header()->sectionSize(0));

    // Narrower than 180 pixels the name column keeps a little room, and the
    // bare name is what is left of the path.
    program.form.resize(QSize(10, program.form.height()));
    QTRY_COMPARE(caption(), QStringLiteral("report.txt"));
    QVERIFY(view.header()->sectionSize(0) > 0);

    // Widening again must bring back the complete path, so shortening may not overwrite the stored
    // one.
    program.form.resize(QSize(2000, program.form.height()));
    QTRY_COMPARE(caption(), deep);
}

void MainWindowLayoutTest::everyControlHasAnAccessibleName()
{
    Program program;
    for (const char* name : {"Edit1", "ListView1", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6",
                             "Button7", "CheckBox1", "ProgressBar1", "Label1", "GroupBox1", "GroupBox2", "MainMenu1"}) {
        QWidget& control = program.Child<QWidget>(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
        QVERIFY2(accessible, name);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), name);
    }
    // The button's caption is only an arrow, so it needs a spoken name of its own; the non-empty
    // check above would not notice if that were lost.
    QCOMPARE(program.Child<QWidget>("Button5").accessibleName(), QStringLiteral("上へ移動"));
}

// Supplies main() and runs the private slots. The .moc include below is needed because a class
// with Q_OBJECT is defined in a source file.
QTEST_MAIN(MainWindowLayoutTest)
#include "MainWindowLayoutTest.moc"
