// One window per desktop session, on a real session bus of the test's own:
// this process is the program already running (the real window, owning the
// name through the real code), and the real program started again hands its
// files over and ends without a window of its own. Where there is no bus, or
// the name's owner does not answer, the program opens its own window, which
// a virtual X display shows and a window manager's close ends.
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/messages/Texts.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/session/SessionService.h"
#include "ui/session/WindowOpener.h"
#include "ui/text/Texts.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

const std::vector<std::pair<QByteArray, QByteArray>> Made = {
    {"a.bin", "A"}, {"b.bin", "BB"}, {"\xff\xfe.bin", "N"}, {"v.001", "1"}, {"v.002", "2"}, {"v.003", "3"},
};

// A program run to its end, waited for with the event loop running, as the
// window that it asks must answer meanwhile.
struct Ended {
    int status = -1;
    bool ended = false;
};

Ended RunToItsEnd(const QString& command, const QStringList& arguments, const QString& folder,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(command, arguments);
    if (!process.waitForStarted(30'000))
        return {};
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, true};
}

// The real program started once more with these arguments, byte for byte:
// QProcess would pass them as text, in which bytes that are not UTF-8 are
// lost, so a shell rebuilds each from octal escapes.
Ended StartAgain(const QByteArrayList& arguments, const QString& folder)
{
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray& argument : arguments) {
        script += QStringLiteral(" \"$(printf '");
        for (const char byte : argument)
            script += QStringLiteral("\\%1").arg(uint(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
        script += QStringLiteral("')\"");
    }
    return RunToItsEnd(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral(RENNOX_PROGRAM)}, folder);
}

QByteArrayList Rows(TForm1& form)
{
    QByteArrayList rows;
    for (std::size_t row = 0; row < form.Sources().RowCount(); ++row)
        rows << QByteArray::fromStdString(form.Sources().Row(row).FileName);
    return rows;
}

}  // namespace

class HandOverTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void filesGoToTheWindowAlreadyOpen_data();
    void filesGoToTheWindowAlreadyOpen();
    void filesHandedOverDuringAJoinGoInWhenItIsIdle();
    void filesHandedOverWhileTheOrderQuestionIsUpWaitForIt();
    void anElementWithALineBreakOrNulIsOneRefusedEntry_data();
    void anElementWithALineBreakOrNulIsOneRefusedEntry();
    void theProgramOpensItsOwnWindowWhenNoneAnswers_data();
    void theProgramOpensItsOwnWindowWhenNoneAnswers();

private:
    QTemporaryDir folder_;
    QByteArray here_;
};

void HandOverTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: the test runs under dbus-run-session (Debian package dbus-daemon)");
    QVERIFY(folder_.isValid());
    here_ = QFile::encodeName(QFileInfo(folder_.path()).canonicalFilePath());
    for (const auto& [name, contents] : Made) {
        std::ofstream file((here_ + "/" + name).toStdString(), std::ios::binary);
        file.write(contents.constData(), contents.size());
        QVERIFY(file.good());
    }
}

void HandOverTest::filesGoToTheWindowAlreadyOpen_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::newRow("none: the window comes forward") << QByteArrayList{} << QByteArrayList{} << QByteArrayList{};
    QTest::newRow("files, relative and absolute, in their order")
        << QByteArrayList{"b.bin", "<here>/a.bin"} << QByteArrayList{"b.bin", "a.bin"} << QByteArrayList{};
    QTest::newRow("a name that is not UTF-8")
        << QByteArrayList{"\xff\xfe.bin"} << QByteArrayList{"\xff\xfe.bin"} << QByteArrayList{};
    QTest::newRow("one part brings its run")
        << QByteArrayList{"v.003"} << QByteArrayList{"v.001", "v.002", "v.003"} << QByteArrayList{};
    QTest::newRow("a missing file is told by the open window")
        << QByteArrayList{"missing.bin", "a.bin"} << QByteArrayList{"a.bin"}
        << QByteArrayList{"ファイルの異常です <here>/missing.bin"};
}

void HandOverTest::filesGoToTheWindowAlreadyOpen()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArrayList, messages);

    Program program;
    ModalAnswerer answerer;
    WindowOpener opener;
    const SessionService session(QDBusConnection::sessionBus(), opener);
    QCOMPARE(session.Claim(), SessionService::Standing::Owner);
    opener.Attach(program.form);

    QByteArrayList given;
    for (const QByteArray& argument : arguments)
        given << QByteArray(argument).replace("<here>", here_);
    const Ended again = StartAgain(given, folder_.path());
    QVERIFY2(again.ended, "the program started again did not end: it opened a window of its own");
    QCOMPARE(again.status, 0);

    // The call was answered before the files went in; they go in from the
    // event loop.
    QCoreApplication::sendPostedEvents(&opener, QEvent::MetaCall);
    QByteArrayList expected;
    for (const QByteArray& row : rows)
        expected << here_ + "/" + row;
    QCOMPARE(Rows(program.form), expected);
    QStringList seen;
    for (const SeenMessage& message : answerer.messages)
        seen << message.text;
    QStringList told;
    for (const QByteArray& message : messages)
        told << QString::fromUtf8(QByteArray(message).replace("<here>", here_));
    QCOMPARE(seen, told);
    QVERIFY(program.form.isVisible());
}

void HandOverTest::filesHandedOverDuringAJoinGoInWhenItIsIdle()
{
    Program program;
    WindowOpener opener;
    const SessionService session(QDBusConnection::sessionBus(), opener);
    QCOMPARE(session.Claim(), SessionService::Standing::Owner);
    opener.Attach(program.form);

    // A join into a folder that is not there fails, and tells so while it
    // still runs: the program is started again while that message is up.
    Drop(program.form, FileUrl(here_ + "/a.bin") + "\r\n");
    program.Child<QLineEdit>("Edit1").setText(QString::fromUtf8(here_ + "/missing/out.bin"));
    QString told;
    Ended again;
    QByteArrayList meanwhile;
    bool joiningMeanwhile = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !told.isEmpty())
            return;
        told = box->text();
        again = StartAgain({"b.bin", "v.002"}, folder_.path());
        QCoreApplication::sendPostedEvents(&opener, QEvent::MetaCall);
        meanwhile = Rows(program.form);
        joiningMeanwhile = program.form.Joining();
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });
    answer.start(5);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));

    QCOMPARE(told, QStringLiteral("ファイルの作成に失敗したので処理を中止します\n")
                       + QString::fromLocal8Bit(std::strerror(ENOENT)) + u'\n'
                       + QString::fromUtf8(here_ + "/missing/out.bin"));
    QVERIFY(again.ended);
    QCOMPARE(again.status, 0);
    QVERIFY(joiningMeanwhile);
    QCOMPARE(meanwhile, QByteArrayList{here_ + "/a.bin"});
    // Idle is told from the event loop, and the files go in from it after.
    QVERIFY(QTest::qWaitFor([&] { return program.form.Sources().RowCount() == 3; }, 60'000));
    QCOMPARE(Rows(program.form), (QByteArrayList{here_ + "/a.bin", here_ + "/b.bin", here_ + "/v.002"}));
}

void HandOverTest::filesHandedOverWhileTheOrderQuestionIsUpWaitForIt()
{
    Files files;
    QStringList parts;
    QByteArray joined;
    for (const char* const number : {"001", "003", "002"}) {
        const QByteArray bytes = QByteArray("part ") + number + ';';
        joined += bytes;
        parts << files.Make(QStringLiteral("movie.mkv.") + QLatin1String(number), bytes);
    }
    const QString extra = files.Make(QStringLiteral("extra.bin"), "extra");
    const QString output = files.Path(QStringLiteral("movie.mkv"));

    Program program;
    WindowOpener opener;
    const SessionService session(QDBusConnection::sessionBus(), opener);
    QCOMPARE(session.Claim(), SessionService::Standing::Owner);
    opener.Attach(program.form);
    Drop(program.form, UriList(parts));
    program.Child<QLineEdit>("Edit1").setText(output);
    program.Child<QCheckBox>("CheckBox1").setChecked(true);

    // The program is started again with one more file while the question
    // is up; then the user answers "はい".
    QString asked;
    Ended again;
    QByteArrayList meanwhile;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !asked.isEmpty())
            return;
        asked = box->text();
        again = StartAgain({"extra.bin"}, QFileInfo(extra).absolutePath());
        QCoreApplication::sendPostedEvents(&opener, QEvent::MetaCall);
        meanwhile = Rows(program.form);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QString::fromUtf8(kYes))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    answer.start(5);
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(WaitForJoin(program.form));
    answer.stop();

    QVERIFY2(asked.startsWith(QString::fromUtf8(rennox::core::kOrderDoubted)), qPrintable(asked));
    QVERIFY(again.ended);
    QCOMPARE(again.status, 0);
    QByteArrayList listed;
    for (const QString& part : parts)
        listed << QFile::encodeName(part);
    QCOMPARE(meanwhile, listed);
    QFile out(output);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), joined);
    for (const QString& part : parts)
        QVERIFY2(!QFile::exists(part), qPrintable(part));
    {
        // Closed again before it goes in: the list takes no file open elsewhere.
        QFile kept(extra);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("extra"));
    }
    // Idle is told from the event loop, and the file goes in from it after.
    QVERIFY(QTest::qWaitFor([&] { return program.form.Sources().RowCount() == 1; }, 60'000));
    QCOMPARE(Rows(program.form), QByteArrayList{QFile::encodeName(QFileInfo(extra).canonicalFilePath())});
}

void HandOverTest::anElementWithALineBreakOrNulIsOneRefusedEntry_data()
{
    // D-Bus strings hold no NUL, so one arrives only percent-encoded, and
    // decoded it would end the path early.
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("LF between two files") << QByteArray("file://<here>/a.bin\nfile://<here>/b.bin")
                                          << QByteArray("file://<here>/a.bin%0Afile://<here>/b.bin");
    QTest::newRow("CR LF between two files") << QByteArray("file://<here>/a.bin\r\nfile://<here>/b.bin")
                                             << QByteArray("file://<here>/a.bin%0D%0Afile://<here>/b.bin");
    QTest::newRow("CR between two files") << QByteArray("file://<here>/a.bin\rfile://<here>/b.bin")
                                          << QByteArray("file://<here>/a.bin%0Dfile://<here>/b.bin");
    QTest::newRow("LF after a file") << QByteArray("file://<here>/a.bin\n") << QByteArray("file://<here>/a.bin%0A");
    QTest::newRow("LF before a file") << QByteArray("\nfile://<here>/a.bin") << QByteArray("%0Afile://<here>/a.bin");
    QTest::newRow("an encoded NUL after a file's name")
        << QByteArray("file://<here>/a.bin%00.txt") << QByteArray("file://<here>/a.bin%00.txt");
}

void HandOverTest::anElementWithALineBreakOrNulIsOneRefusedEntry()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, named);

    Program program;
    ModalAnswerer answerer;
    WindowOpener opener;
    const SessionService session(QDBusConnection::sessionBus(), opener);
    QCOMPARE(session.Claim(), SessionService::Standing::Owner);
    opener.Attach(program.form);

    // From a connection of its own, as another program on the bus calls.
    const QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("another program"));
    QVERIFY(caller.isConnected());
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kApplicationBusName), QLatin1String(kApplicationObjectPath),
                                       QLatin1String(kApplicationInterface), QStringLiteral("Open"));
    const QByteArray here = "file://" + here_;
    call << QStringList{QString::fromUtf8(here + "/v.003"), QString::fromUtf8(element.replace("file://<here>", here)),
                        QString::fromUtf8(here + "/b.bin")}
         << QVariantMap();
    const QDBusPendingCall pending = caller.asyncCall(call);
    QVERIFY(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 30'000));
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    QCoreApplication::sendPostedEvents(&opener, QEvent::MetaCall);

    QCOMPARE(Rows(program.form), (QByteArrayList{here_ + "/v.003", here_ + "/b.bin"}));
    QStringList seen;
    for (const SeenMessage& message : answerer.messages)
        seen << message.text;
    QCOMPARE(seen, QStringList{QStringLiteral("ファイルの異常です ")
                               + QString::fromUtf8(named.replace("file://<here>", here))});
}

void HandOverTest::theProgramOpensItsOwnWindowWhenNoneAnswers_data()
{
    QTest::addColumn<bool>("bus");
    QTest::newRow("no session bus") << false;
    QTest::newRow("the name's owner does not answer") << true;
}

void HandOverTest::theProgramOpensItsOwnWindowWhenNoneAnswers()
{
    QFETCH(bool, bus);
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        QSKIP("xvfb-run is not installed (Debian package xvfb); the program cannot be started on a screen");

    // This process runs a window too: without a bus, as the other start
    // does; with one, it holds the name and has nothing there to answer.
    Program program;
    WindowOpener opener;
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/dev/null"), QStringLiteral("no session bus"));
    const SessionService session(none, opener);
    QCOMPARE(session.Claim(), SessionService::Standing::Alone);
    QDBusConnectionInterface& names = *QDBusConnection::sessionBus().interface();
    if (bus)
        QCOMPARE(names.registerService(QLatin1String(kApplicationBusName)).value(),
                 QDBusConnectionInterface::ServiceRegistered);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!bus)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/dev/null"));
    // The program in the background, the window tool in front, which closes
    // the window it finds; the script's exit code is the program's.
    const QString script = QStringLiteral("\"$1\" a.bin & program=$!\n"
                                          "\"$2\" Rennox \"$3\" 30 || { kill $program; wait $program; exit 99; }\n"
                                          "wait $program\n");
    const Ended again = RunToItsEnd(xvfbRun,
                                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                                     QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                     QStringLiteral(RENNOX_PROGRAM), QStringLiteral(RENNOX_WINDOW_TOOL),
                                     folder_.filePath(QStringLiteral("window.png"))},
                                    folder_.path(), environment);
    if (bus)
        names.unregisterService(QLatin1String(kApplicationBusName));
    QDBusConnection::disconnectFromBus(none.name());
    QVERIFY(again.ended);
    QCOMPARE(again.status, 0);
    QVERIFY(program.form.isVisible());
}

QTEST_MAIN(HandOverTest)
#include "HandOverTest.moc"
