// SIGTERM, SIGHUP and SIGINT are close requests: the program ends with code 0
// on each, the window refuses them while a join writes as it refuses its
// close button, and once the files are written they close the window, the
// join's last messages included. A log nobody reads any more does not end
// the program. And the
// program runs natively on Wayland: on a headless Weston of the test's own
// it puts up a toplevel window with drawn contents and ends on SIGTERM, the
// only close request such a compositor can make. A close signal the program
// started with ignored, under `nohup` or as a shell's background job, stays
// ignored.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "tests/support/OpenGate.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/session/CloseOnTerminate.h"

using namespace rennox::ui;
using namespace rennox::ui::test;
using rennox::testing::OpenGate;

namespace {

// Whether the process has a handler of its own for the signal: from then on
// the program takes it as a close request.
bool Catches(qint64 pid, int signal = SIGTERM, const QByteArray& field = "SigCgt:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return (line.mid(field.size()).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

bool Ignores(qint64 pid, int signal) { return Catches(pid, signal, "SigIgn:"); }

void AddCloseSignals()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The texts of the message boxes that showed, in order.
class ShownBoxes final : public QObject {
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                texts << box->text();
        return false;
    }
};

QMessageBox* OpenBox()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            return box;
    return nullptr;
}

// Sends SIGTERM once a message box is open; the box's own event loop runs
// the timer, since the test waits beneath it.
class TerminateAtFirstBox final : public QObject {
public:
    TerminateAtFirstBox()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!sent && OpenBox()) {
                sent = true;
                ::kill(::getpid(), SIGTERM);
            }
        });
        timer_.start(10);
    }
    bool sent = false;

private:
    QTimer timer_;
};

// The log of a Wayland client's requests and events (WAYLAND_DEBUG=1) shows a
// toplevel that the compositor configured and the client then filled with a
// buffer.
bool ShowsToplevel(const QString& log)
{
    const QRegularExpressionMatch surface =
        QRegularExpression(
            QStringLiteral(R"(-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))"))
            .match(log);
    if (!surface.hasMatch())
        return false;
    const QString xdgSurface = surface.captured(1);
    const QString wlSurface = surface.captured(2);
    qsizetype at = surface.capturedEnd();
    for (const QString& step : {QStringLiteral("-> xdg_surface@%1.get_toplevel(").arg(xdgSurface),
                                QStringLiteral(" xdg_surface@%1.configure(").arg(xdgSurface),
                                QStringLiteral("-> xdg_surface@%1.ack_configure(").arg(xdgSurface),
                                QStringLiteral("-> wl_surface@%1.attach(wl_buffer@").arg(wlSurface),
                                QStringLiteral("-> wl_surface@%1.commit()").arg(wlSurface)}) {
        at = log.indexOf(step, at);
        if (at < 0)
            return false;
    }
    return true;
}

}  // namespace

class TerminateAndWaylandTest final : public QObject {
    Q_OBJECT

private slots:
    void programEndsWithZeroOnCloseSignals_data() { AddCloseSignals(); }
    void programEndsWithZeroOnCloseSignals();
    void signalsStartedIgnoredStayIgnored_data();
    void signalsStartedIgnoredStayIgnored();
    void closeSignalsDuringAJoinAreRefused_data() { AddCloseSignals(); }
    void closeSignalsDuringAJoinAreRefused();
    void terminateClosesTheMessagesOfAFinishedJoin();
    void terminateClosesADropsMessage();
    void aBrokenLogPipeDoesNotEndTheProgram();
    void showsItsWindowOnWaylandAndEndsWithZeroOnTerminate();
};

void TerminateAndWaylandTest::programEndsWithZeroOnCloseSignals()
{
    QFETCH(int, signal);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(RENNOX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), signal), 20'000);
    ::kill(pid_t(program.processId()), signal);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TerminateAndWaylandTest::signalsStartedIgnoredStayIgnored_data()
{
    QTest::addColumn<bool>("nohup");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP under nohup") << true << int(SIGHUP);
    // As a non-interactive shell starts a background job.
    QTest::newRow("SIGINT ignored by the parent") << false << int(SIGINT);
}

void TerminateAndWaylandTest::signalsStartedIgnoredStayIgnored()
{
    QFETCH(bool, nohup);
    QFETCH(int, signal);
    const QString nohupProgram = QStandardPaths::findExecutable(QStringLiteral("nohup"));
    if (nohup && nohupProgram.isEmpty())
        QSKIP("nohup is not installed (Debian package coreutils)");
    QProcess program;
    // Not a terminal, so that nohup leaves no nohup.out behind.
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    if (nohup) {
        program.start(nohupProgram, {QStringLiteral(RENNOX_PROGRAM)});
    } else {
        program.setChildProcessModifier([signal] { ::signal(signal, SIG_IGN); });
        program.start(QStringLiteral(RENNOX_PROGRAM), {});
    }
    QVERIFY(program.waitForStarted());
    // Once SIGTERM is caught, every close signal has been set up.
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId()) || program.state() == QProcess::NotRunning, 20'000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(Ignores(program.processId(), signal));
    QVERIFY(!Catches(program.processId(), signal));

    // The kernel drops an ignored signal as it is sent.
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(Ignores(program.processId(), signal));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TerminateAndWaylandTest::closeSignalsDuringAJoinAreRefused()
{
    QFETCH(int, signal);
    Files files;
    const QString first = files.Make(QStringLiteral("a"), "first,");
    Program program;
    const CloseOnTerminate terminate(program.form);
    CloseRequests requests(program.form);
    Drop(program.form, UriList({first, files.Make(QStringLiteral("b"), "second")}));

    // The join waits at the first source's open until the test lets it on.
    std::atomic<bool> held{true};
    OpenGate gate(first.toStdString(), [&held](int) {
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    if (!gate.Holding())
        QSKIP(gate.SkipReason().c_str());
    const auto release = qScopeGuard([&held] { held = false; });

    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(program.form.Joining());
    // A second Ctrl+C is no more a kill than the first.
    ::kill(::getpid(), signal);
    QTRY_COMPARE(requests.duringJoin, 1);
    ::kill(::getpid(), signal);
    QTRY_COMPARE(requests.duringJoin, 2);
    held = false;
    QVERIFY(WaitForJoin(program.form));
    QVERIFY(program.form.isVisible());
    QCOMPARE(requests.afterJoin, 0);
    QFile output(files.Path(QStringLiteral("a_CAT")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));

    ::kill(::getpid(), signal);
    QTRY_VERIFY(!program.form.isVisible());
    QCOMPARE(requests.afterJoin, 1);
}

void TerminateAndWaylandTest::terminateClosesTheMessagesOfAFinishedJoin()
{
    // A join whose output cannot be made ends with that message, and then
    // one naming the checksum file it could not use.
    Files files;
    const QString source = files.Make(QStringLiteral("a.bin"), "bytes");
    files.Make(QStringLiteral("junk.sfv"), "not a checksum line\n");
    Program program;
    const CloseOnTerminate terminate(program.form);
    ShownBoxes shown;
    Drop(program.form, UriList({source}));
    QTRY_COMPARE(program.form.Sources().RowCount(), std::size_t{1});
    program.Child<QLineEdit>("Edit1").setText(files.Path(QStringLiteral("missing/out.bin")));

    const TerminateAtFirstBox terminator;
    QTest::mouseClick(&program.Child<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY(!program.form.isVisible());
    QVERIFY(terminator.sent);
    QVERIFY(OpenBox() == nullptr);
    QCOMPARE(shown.texts, QStringList{QString::fromUtf8("ファイルの作成に失敗したので処理を中止します\n")
                                      + QString::fromLocal8Bit(std::strerror(ENOENT)) + u'\n'
                                      + files.Path(QStringLiteral("missing/out.bin"))});
    QVERIFY(!program.form.Joining());
}

void TerminateAndWaylandTest::terminateClosesADropsMessage()
{
    Files files;
    Program program;
    const CloseOnTerminate terminate(program.form);
    ShownBoxes shown;
    const TerminateAtFirstBox terminator;
    // An empty file and a second one that would bring a message of its own.
    Drop(program.form, UriList({files.Make(QStringLiteral("empty"), ""), files.Make(QStringLiteral("empty2"), "")}));
    QTRY_VERIFY(!program.form.isVisible());
    QVERIFY(terminator.sent);
    QVERIFY(OpenBox() == nullptr);
    QCOMPARE(shown.texts.size(), 1);
}

void TerminateAndWaylandTest::aBrokenLogPipeDoesNotEndTheProgram()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's own debug lines are written from the start, so the first comes
    // long after the pipe's reader has gone.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setChildProcessModifier([] {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(125);
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    });
    program.start(QStringLiteral(RENNOX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId()) || program.state() == QProcess::NotRunning, 20'000);
    // Long enough for the window to show and log about it.
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TerminateAndWaylandTest::showsItsWindowOnWaylandAndEndsWithZeroOnTerminate()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        QSKIP("weston is not installed (Debian package weston)");
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                       + QStringLiteral("/platforms/libqwayland-generic.so")))
        QSKIP("Qt's Wayland platform is not installed (Debian package qt6-wayland)");

    // The compositor's socket goes in a runtime folder of the test's own,
    // private to its owner as Wayland wants it (root's too).
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString socket = QStringLiteral("rennox-test-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QProcess compositor;
    compositor.setProcessEnvironment(environment);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    // The kiosk shell starts no panel or keyboard of its own.
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                              QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--idle-time=0"),
                              QStringLiteral("--no-config")});
    QVERIFY(compositor.waitForStarted());
    const auto stopCompositor = qScopeGuard([&compositor] {
        compositor.terminate();
        if (!compositor.waitForFinished(10'000))
            compositor.kill();
        compositor.waitForFinished();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(QDir(runtime.path()).filePath(socket))
                                  || compositor.state() == QProcess::NotRunning,
                              "weston did not open its socket", 20'000);
    QVERIFY2(compositor.state() == QProcess::Running, compositor.readAll().constData());

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RENNOX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QString log;
    QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(program.readAllStandardError()), ShowsToplevel(log))
                                  || program.state() == QProcess::NotRunning,
                              "no toplevel window with contents within 30 s", 30'000);
    QVERIFY2(ShowsToplevel(log), qPrintable(log.right(4000)));

    QVERIFY(Catches(program.processId()));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TerminateAndWaylandTest)
#include "TerminateAndWaylandTest.moc"
