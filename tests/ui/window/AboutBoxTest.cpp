// The About box: its texts and places, how it opens over the main window
// and closes again, and the link to the support page.
#include <QAccessible>
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "tests/ui/UiTestSupport.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

// Stands in for the browser: counts the addresses the desktop is handed.
class UrlCatcher final : public QObject {
    Q_OBJECT

public:
    // Shared by all tests through catcher_, so a test that counts addresses clears it first.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, given as a string, so it has to stay a slot of a
    // Q_OBJECT class and keep its name.
    void Open(const QUrl& url) { opened.append(url); }
};

// Each test builds a Program of its own. Those that open the box do so by triggering About1 and
// act on it in a ModalAnswerer callback, which has to close the box: the checks after trigger()
// rely on it having closed. What can only be seen while the box is open is therefore stored in
// local variables and verified afterwards.
class AboutBoxTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void texts_data();
    void texts();
    void dialogFrame();
    void versionIsTheProgramsOwn();
    void closesByEveryWay_data();
    void closesByEveryWay();
    void opensCentredThenWhereItWasLeft();
    void linkOpensTheSupportPageAndStaysOpen();
    void assistiveToolsSeeTheLinksAddressAndPressIt();

private:
    UrlCatcher catcher_;
};

// The handler holds for the whole process and every https address, so no test can open a real
// browser.
void AboutBoxTest::initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher_, "Open"); }

// Ends the registration while catcher_, which it points to, still exists.
void AboutBoxTest::cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

void AboutBoxTest::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("StaticText1") << "StaticText1" << QPoint(80, 16) << QStringLiteral("Rennox ファイル結合ツール");
    QTest::newRow("StaticText2") << "StaticText2" << QPoint(120, 32) << QStringLiteral("Version 1.0.0");
    QTest::newRow("StaticText3") << "StaticText3" << QPoint(80, 48) << QString();
    QTest::newRow("StaticText4") << "StaticText4" << QPoint(24, 72) << QStringLiteral("サポート情報");
    QTest::newRow("StaticText5") << "StaticText5" << QPoint(104, 72) << QString::fromUtf8(SupportAddress);
}

void AboutBoxTest::texts()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, text);
    Program program;
    QLabel& label = program.AboutChild<QLabel>(name.toLatin1().constData());
    QCOMPARE(label.pos(), place);
    // A row without a text, StaticText3, asks only for the start of the line; the other rows
    // compare it whole.
    if (text.isEmpty())
        QVERIFY(label.text().startsWith(QStringLiteral("Copyright")));
    else
        QCOMPARE(label.text(), text);
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
    // One line as wide as its text.
    const QFontMetrics metrics(label.font());
    // Measured with the label's own font, so the check holds whichever font is installed: a text
    // 100 pixels wide needs a label of 104.
    QCOMPARE(label.width(), metrics.horizontalAdvance(label.text()) + 4);
    QVERIFY(!label.accessibleName().isEmpty());
    // right() is x + width - 1. In a box 288 wide, a label at x 104 may be at most 184 wide, as
    // 104 + 184 - 1 = 287.
    QVERIFY(label.geometry().right() < program.about.width());
}

void AboutBoxTest::versionIsTheProgramsOwn()
{
    Program program;
    // The number is also spelled out in the StaticText2 row of texts_data(), so a new version has
    // to be entered in both places.
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(program.AboutChild<QLabel>("StaticText2").text(),
             QStringLiteral("Version ") + QCoreApplication::applicationVersion());
}

void AboutBoxTest::dialogFrame()
{
    Program program;
    TForm4& about = program.about;
    QCOMPARE(about.windowTitle(), QStringLiteral("Rennox - バージョン情報"));
    QCOMPARE(about.size(), QSize(288, 132));
    // Equal limits mean that the user cannot resize the box.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The box exists as soon as the program does, but stays hidden until it is asked for.
    QVERIFY(!about.isVisible());

    QPushButton& ok = program.AboutChild<QPushButton>("Button1");
    QCOMPARE(ok.text(), QStringLiteral("OK"));
    QCOMPARE(ok.geometry(), QRect(88, 96, 105, 25));
    QVERIFY(ok.isDefault());

    QLabel& image = program.AboutChild<QLabel>("Image1");
    QCOMPARE(image.geometry(), QRect(8, 8, 32, 32));
    QCOMPARE(image.pixmap().size(), QSize(32, 32));

    QLabel& link = program.AboutChild<QLabel>("StaticText5");
    QVERIFY(link.font().underline());
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link.font().pixelSize(), 12);
    QVERIFY(!program.AboutChild<QLabel>("StaticText4").font().underline());
}

// The numbers select the cases of the switch in closesByEveryWay(); 4 is its default branch.
void AboutBoxTest::closesByEveryWay_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("click OK") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("Escape") << 2;
    QTest::newRow("Space on OK") << 3;
    QTest::newRow("close box") << 4;
}

void AboutBoxTest::closesByEveryWay()
{
    QFETCH(int, way);
    Program program;
    // A text in the main window, compared at the end to show that no way of closing touches it.
    program.Child<QLineEdit>("Edit1").setText(QStringLiteral("kept"));
    bool focused = false;
    bool mainBlocked = false;
    ModalAnswerer answerer([&](QWidget& window) {
        QCOMPARE(&window, static_cast<QWidget*>(&program.about));
        QPushButton& ok = program.AboutChild<QPushButton>("Button1");
        // The box may show a moment before it takes focus, as on a busy
        // desktop; a key before then would go nowhere.
        focused = QTest::qWaitFor([&ok] { return ok.hasFocus() || QApplication::focusWidget() == &ok; }, 5000);
        // Has to be read while the box is open; once it has closed it is no longer the active
        // modal widget.
        mainBlocked = QApplication::activeModalWidget() == &program.about;
        switch (way) {
        case 0:
            QTest::mouseClick(&ok, Qt::LeftButton);
            break;
        case 1:
            // Sent to the box and not to the button, so it tests the dialog's own handling of
            // Enter, for which OK is the default button. Space below goes to the button itself.
            QTest::keyClick(&window, Qt::Key_Return);
            break;
        case 2:
            QTest::keyClick(&window, Qt::Key_Escape);
            break;
        case 3:
            QTest::keyClick(&ok, Qt::Key_Space);
            break;
        default:
            window.close();
            break;
        }
    });
    program.Child<QAction>("About1").trigger();
    QCOMPARE(answerer.otherWindows, 1);
    QVERIFY(focused);
    QVERIFY(mainBlocked);
    QVERIFY(!program.about.isVisible());
    QCOMPARE(program.Child<QLineEdit>("Edit1").text(), QStringLiteral("kept"));
    QVERIFY(program.form.isVisible());
}

void AboutBoxTest::opensCentredThenWhereItWasLeft()
{
    Program program;
    program.form.move(200, 150);
    QPoint first;
    ModalAnswerer answerer([&](QWidget& window) {
        // This answerer still exists during the second opening, so the test for a null point keeps
        // it from overwriting the first place or moving the box again.
        if (first.isNull()) {
            first = window.frameGeometry().topLeft();
            window.move(window.pos() + QPoint(37, 21));
        }
        window.close();
    });
    program.Child<QAction>("About1").trigger();
    const QRect owner = program.form.frameGeometry();
    const QSize box = program.about.frameGeometry().size();
    // Both sizes include the window frames. An owner 400 wide at x 200 and a box 288 wide would
    // give 200 + (400 - 288) / 2 = 256.
    QCOMPARE(first,
             QPoint(owner.x() + (owner.width() - box.width()) / 2, owner.y() + (owner.height() - box.height()) / 2));

    QPoint second;
    ModalAnswerer again([&](QWidget& window) {
        second = window.frameGeometry().topLeft();
        window.close();
    });
    // With the main window elsewhere, a box that centred itself again would show up at a different
    // place from the one it was left at.
    program.form.move(20, 10);
    program.Child<QAction>("About1").trigger();
    QCOMPARE(second, first + QPoint(37, 21));
}

void AboutBoxTest::linkOpensTheSupportPageAndStaysOpen()
{
    Program program;
    catcher_.opened.clear();
    bool stayedOpen = true;
    ModalAnswerer answerer([&](QWidget& window) {
        QLabel& link = program.AboutChild<QLabel>("StaticText5");
        // Two clicks have to give two addresses: the link keeps working after its first use and
        // opens once per click.
        QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
        QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
        // Clicks on the other labels must add nothing to the list compared below.
        for (const char* other : {"StaticText1", "StaticText2", "StaticText3", "StaticText4", "Image1"}) {
            QLabel& label = program.AboutChild<QLabel>(other);
            QTest::mouseClick(&label, Qt::LeftButton, {}, label.rect().center());
        }
        // Read before the callback closes the box itself, or it would always be false.
        stayedOpen = window.isVisible();
        window.close();
    });
    program.Child<QAction>("About1").trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(catcher_.opened,
             (QList<QUrl>{QUrl(QString::fromUtf8(SupportAddress)), QUrl(QString::fromUtf8(SupportAddress))}));
}

void AboutBoxTest::assistiveToolsSeeTheLinksAddressAndPressIt()
{
    Program program;
    catcher_.opened.clear();
    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(&program.AboutChild<QLabel>("StaticText5"));
    QVERIFY(link);
    QCOMPARE(link->role(), QAccessible::Link);
    QVERIFY(!link->text(QAccessible::Name).isEmpty());
    QCOMPARE(link->text(QAccessible::Value), QString::fromUtf8(SupportAddress));
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // The box is never opened in this test; the press action works on the hidden label and reaches
    // the same handler as a click.
    actions->doAction(QAccessibleActionInterface::pressAction());

    QCOMPARE(catcher_.opened, QList<QUrl>{QUrl(QString::fromUtf8(SupportAddress))});
    // The other texts are no links and do nothing.
    QAccessibleInterface* version = QAccessible::queryAccessibleInterface(&program.AboutChild<QLabel>("StaticText2"));
    // A plain label may have no action interface at all or one without actions; either is
    // accepted.
    QVERIFY(!version->actionInterface() || version->actionInterface()->actionNames().isEmpty());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
