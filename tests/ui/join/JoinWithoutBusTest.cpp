// Where there is no session bus, as in a bare X session or over ssh -X: a
// join that would be worth a notification and a launcher's progress goes on
// as everywhere, with no message about the missing bus.
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <chrono>

#include "tests/ui/UiTestSupport.h"
#include "ui/join/JoinNotifier.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

class JoinWithoutBusTest final : public QObject {
    Q_OBJECT

private slots:
    void joinsTwiceAndSaysNothing();
};

void JoinWithoutBusTest::joinsTwiceAndSaysNothing()
{
    Files files;
    Program program;
    // Every join here counts as long, and ends in another window.
    JoinNotifier notifier(program.form, program.form.JoinPanel(), std::chrono::milliseconds(0));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY(elsewhere.isActiveWindow());

    ModalAnswerer answerer;
    for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
        Drop(program.form, UriList({files.Make(name + QStringLiteral(".a"), "first,"),
                                    files.Make(name + QStringLiteral(".b"), "second")}));
        QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(WaitForJoin(program.form));
        QFile output(files.Path(name + QStringLiteral("_CAT.a")));
        QVERIFY(output.open(QIODevice::ReadOnly));
        QCOMPARE(output.readAll(), QByteArray("first,second"));
    }
    QCOMPARE(answerer.messages.size(), 0);
}

int main(int argc, char* argv[])
{
    // An address that refuses at once, as the sanitizer run sets for every test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
    QApplication app(argc, argv);
    JoinWithoutBusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "JoinWithoutBusTest.moc"
