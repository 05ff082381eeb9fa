// SIGTERM is a close request: the program ends with code 0 on it, and the
// window refuses it during a join as it refuses its close button. And the
// program runs natively on Wayland: on a headless Weston of the test's own
// it puts up a toplevel window with drawn contents and ends on SIGTERM, the
// only close request such a compositor can make.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "UiTestSupport.h"
#include "tests/support/OpenGate.h"
#include "ui/CloseOnTerminate.h"

using namespace rennox::ui;
using namespace rennox::ui::test;
using rennox::testing::OpenGate;

namespace {

// Whether the process has a handler of its own for SIGTERM: from then on the
// program takes it as a close request.
bool CatchesTerminate(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}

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
    void programEndsWithZeroOnTerminate();
    void terminateDuringAJoinIsRefused();
    void showsItsWindowOnWaylandAndEndsWithZeroOnTerminate();
};

void TerminateAndWaylandTest::programEndsWithZeroOnTerminate()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(RENNOX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(CatchesTerminate(program.processId()), 20'000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TerminateAndWaylandTest::terminateDuringAJoinIsRefused()
{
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
    ::kill(::getpid(), SIGTERM);
    QTRY_COMPARE(requests.duringJoin, 1);
    held = false;
    QVERIFY(WaitForJoin(program.form));
    QVERIFY(program.form.isVisible());
    QCOMPARE(requests.afterJoin, 0);
    QFile output(files.Path(QStringLiteral("a_CAT")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(output.readAll(), QByteArray("first,second"));

    ::kill(::getpid(), SIGTERM);
    QTRY_VERIFY(!program.form.isVisible());
    QCOMPARE(requests.afterJoin, 1);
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

    QVERIFY(CatchesTerminate(program.processId()));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TerminateAndWaylandTest)
#include "TerminateAndWaylandTest.moc"
