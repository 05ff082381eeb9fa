// The main window as an assistive tool sees and drives it.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

// Goes through the QAccessible interfaces of two widgets instead of keys: one test writes the
// output edit's value and then joins, the other reads the total label's name before and after a
// drop. Both make scratch files and a Program first and put the files in by a drop, because the
// join and the total need rows to work on.
class AccessibilityTest final : public QObject {
    Q_OBJECT

private slots:
    void outputSetByAToolIsTheFileJoined();
    void totalIsReadAsItsText();
};

void AccessibilityTest::outputSetByAToolIsTheFileJoined()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), "first,");
    const QString b = files.Make(QStringLiteral("b.bin"), "second");
    const QString chosen = files.Path(QStringLiteral("chosen by a tool.bin"));
    Program program;
    Drop(program.form, UriList({a, b}));
    QLineEdit& edit = program.Child<QLineEdit>("Edit1");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    QVERIFY(accessible);

    // Set after the drop, so it has to replace the name suggested from the first source. No key
    // event is sent, yet the text must count as the output when Button1 is clicked.
    accessible->setText(QAccessible::Value, chosen);
    QCOMPARE(edit.text(), chosen);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    QFile output(chosen);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));
    // The name that a.bin would have suggested must stay unused.
    QVERIFY(!QFile::exists(files.Path(QStringLiteral("a_CAT.bin"))));
    QCOMPARE(program.form.Sources().RowCount(), std::size_t(0));
}

void AccessibilityTest::totalIsReadAsItsText()
{
    Files files;
    const QString a = files.Make(QStringLiteral("a.bin"), QByteArray(13767, 'a'));
    Program program;
    QLabel& label = program.Child<QLabel>("Label1");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("合計"));

    Drop(program.form, UriList({a}));

    // One file of 13767 bytes, so the total is its size.
    QCOMPARE(label.text(), QStringLiteral("合計 13767"));
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("合計 13767"));
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
