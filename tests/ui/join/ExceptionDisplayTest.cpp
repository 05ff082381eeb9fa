// An exception thrown out of an event handler is shown with the error icon
// and the program goes on; one that ends the program is shown the same way,
// and the program ends with a failure.
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <stdexcept>

#include "tests/ui/UiTestSupport.h"
#include "ui/session/Application.h"
#include "ui/session/Startup.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/Unit1.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

// Checks the punctuation rule of ExceptionText on bare strings first, then the whole display
// through the message boxes that ModalAnswerer records. One display case throws from a button
// clicked in a live window, the other from the callback handed to Run, whose return value is
// compared as the exit status. Both throw text without a full stop, so the expected box text shows
// the rule at work there too. The cases share the one Application that main builds before them.
class ExceptionDisplayTest final : public QObject {
    Q_OBJECT

private slots:
    void fullStopRule_data();
    void fullStopRule();
    void handlerExceptionIsShownAndTheProgramGoesOn();
    void exceptionEndingTheProgramIsShownAndItFails();
};

void ExceptionDisplayTest::fullStopRule_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("Out of memory") << QByteArray("Out of memory.");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
    // A last blank or comma, like a full stop, keeps the text as it is, while the slash and
    // question mark below still get a full stop added.
    QTest::newRow("blank") << QByteArray("Done ") << QByteArray("Done ");
    QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
    QTest::newRow("slash") << QByteArray("a/") << QByteArray("a/.");
    QTest::newRow("question") << QByteArray("why?") << QByteArray("why?.");
    // The ideographic full stop is not the ASCII one, so another is expected after it.
    QTest::newRow("japanese") << QByteArray("失敗しました。") << QByteArray("失敗しました。.");
}

void ExceptionDisplayTest::fullStopRule()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(ExceptionText(message.toStdString())), shown);
}

void ExceptionDisplayTest::handlerExceptionIsShownAndTheProgramGoesOn()
{
    Program program;
    QPushButton& faulty = program.Child<QPushButton>("Button3");
    // Cuts every slot off the button's signals, so that the click runs only the throwing lambda
    // and not the program's own handler.
    faulty.disconnect();
    connect(&faulty, &QPushButton::clicked, this, [] { throw std::runtime_error("壊れました"); });

    ModalAnswerer answerer;
    QTest::mouseClick(&faulty, Qt::LeftButton);
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().title, QStringLiteral("Rennox"));
    QCOMPARE(answerer.messages.first().text, QStringLiteral("壊れました."));
    QCOMPARE(answerer.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(answerer.messages.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The second click throws again; a count of 2 shows that clicks still reach the handler after
    // the first exception and that a repeated message is not swallowed.
    QTest::mouseClick(&faulty, Qt::LeftButton);
    QCOMPARE(answerer.messages.size(), 2);
    QVERIFY(program.form.isVisible());
}

void ExceptionDisplayTest::exceptionEndingTheProgramIsShownAndItFails()
{
    ModalAnswerer answerer;
    bool shown = false;
    const int status = Run(*qApp, [&shown](TForm1& form) {
        // Noted before the throw, because the form is at hand only inside the callback; a false
        // afterwards means the callback never ran or the window was not yet visible.
        shown = form.isVisible();
        throw std::runtime_error("開けません");
    });
    QVERIFY(shown);
    QCOMPARE(status, EXIT_FAILURE);
    QCOMPARE(answerer.messages.size(), 1);
    QCOMPARE(answerer.messages.first().text, QStringLiteral("開けません."));
    QCOMPARE(answerer.messages.first().icon, QMessageBox::Critical);
}

// QTEST_MAIN would make a plain QApplication; the exception display lives in
// the program's own application class.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    ExceptionDisplayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ExceptionDisplayTest.moc"
