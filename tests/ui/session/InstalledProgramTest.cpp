// Installs the program into a scratch prefix, starts the installed binary on
// a virtual X display, waits for its window, takes a picture, closes the
// window like a window manager would and checks the exit code. The desktop
// entry's StartupWMClass has to match the real window, or docks show the
// running program apart from its launcher. A session bus that knows only the
// installed service file starts the program when asked for its name, as a
// desktop does for an entry with DBusActivatable.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in declaration order, and the later two build on the first. That
// one fills prefix_ with an installed tree, takes the window class from the desktop entry and sets
// installed_ once its checks have passed. The other two each run a short shell script under
// xvfb-run and dbus-run-session, in which a separate window tool deals with the program's window.
// They judge the run by the script's exit code and by what it printed, so the program never shares
// a process with the test.
class InstalledProgramTest final : public QObject {
    Q_OBJECT

private slots:
    void installsBinaryDesktopEntryAppStreamDataAndIcons();
    void startsShowsItsWindowAndExitsWithZero();
    void theSessionBusStartsItByItsName();

private:
    // Lives as long as the test object, so all three slots see the same tree; its destructor
    // removes the folder.
    QTemporaryDir prefix_;
    // A failing QVERIFY or QCOMPARE returns from its slot at once, so this stays false after a
    // partial install and the later slots stop before starting anything.
    bool installed_ = false;
    // The value after StartupWMClass= in the installed entry, kept for comparison with the class
    // the real window reports.
    QByteArray startupWmClass_;
};

void InstalledProgramTest::installsBinaryDesktopEntryAppStreamDataAndIcons()
{
    QVERIFY(prefix_.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The --prefix option overrides the prefix the build was configured with, so nothing lands in
    // the system's folders.
    install.start(QStringLiteral(RENNOX_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(RENNOX_BUILD_DIR),
                                                         QStringLiteral("--prefix"), prefix_.path()});
    // Also false when cmake could not be started; the exit code below has a meaning only after a
    // finished run.
    QVERIFY(install.waitForFinished(60000));
    QCOMPARE(install.exitCode(), 0);

    const QDir root(prefix_.path());
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("bin/rennox"))).isExecutable());
    QFile desktop(root.filePath(QStringLiteral("share/applications/org.example.Rennox.desktop")));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QByteArray entry = desktop.readAll();
    // The line breaks on both sides make each check match a whole line: GenericName=Rennox or
    // Name=Rennox2 would not pass.
    QVERIFY(entry.contains("\nName=Rennox\n"));
    QVERIFY(entry.contains("\nExec=rennox %F\n"));
    QVERIFY(entry.contains("\nDBusActivatable=true\n"));
    QVERIFY(entry.contains("\nIcon=org.example.Rennox\n"));
    const QRegularExpressionMatch wmClass =
        QRegularExpression(QStringLiteral("\nStartupWMClass=([^\n]+)\n")).match(QString::fromUtf8(entry));
    QVERIFY(wmClass.hasMatch());
    startupWmClass_ = wmClass.captured(1).toUtf8();
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("share/metainfo/org.example.Rennox.metainfo.xml"))).isFile());
    QVERIFY(
        QFileInfo(root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/org.example.Rennox.svg"))).isFile());
    // One arg() call replaces both %1 marks, so 48 gives 48x48. A missing or unreadable file loads
    // as a null image of size 0x0 and fails the same comparison.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QImage icon(
            root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/org.example.Rennox.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    QFile service(root.filePath(QStringLiteral("share/dbus-1/services/org.example.Rennox.service")));
    QVERIFY(service.open(QIODevice::ReadOnly));
    // The whole file is compared, so an extra line fails too. Exec has to be the absolute path
    // inside the prefix, here /bin/rennox appended to the scratch folder.
    QCOMPARE(service.readAll(), "[D-BUS Service]\nName=org.example.Rennox\nExec="
                                    + QFile::encodeName(root.filePath(QStringLiteral("bin/rennox"))) + "\n");
    // Stays the last statement, or the later slots would run on an unchecked tree.
    installed_ = true;
}

// The word "sh" after the script becomes $0, so $1 is the program, $2 the window tool and $3 the
// picture. If the tool fails, the script kills the program, waits for it and exits with 99, which
// tells that case from a failing exit code of the program itself.
void InstalledProgramTest::startsShowsItsWindowAndExitsWithZero()
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    // Comes before the check of installed_, so a machine without the tool reports a skip and not a
    // failure.
    if (xvfbRun.isEmpty())
        QSKIP("xvfb-run is not installed (Debian package xvfb); the program cannot be started on a screen");
    QVERIFY(installed_);

    const QString root = qEnvironmentVariable("RENNOX_TEST_BINARY_DIR", QDir::currentPath());
    QDir(root).mkpath(QStringLiteral("screenshots"));
    const QString picture = QDir(root).filePath(QStringLiteral("screenshots/installed-main-window.png"));
    // A picture left by an earlier run would otherwise satisfy the checks at the end.
    QFile::remove(picture);

    // The program in the background, the window tool in front; the script's
    // own exit code is the program's.
    const QString script = QStringLiteral("\"$1\" & program=$!\n"
                                          "\"$2\" Rennox \"$3\" 20 || { kill $program; wait $program; exit 99; }\n"
                                          "wait $program\n");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On a Wayland desktop Qt could choose that platform from the inherited environment and miss
    // the virtual X display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A session bus of its own: on the bus of the desktop the tests run in, a
    // Rennox the user has open would take the start over.
    run.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                        QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"),
                        QStringLiteral("-c"), script, QStringLiteral("sh"),
                        prefix_.filePath(QStringLiteral("bin/rennox")), QStringLiteral(RENNOX_WINDOW_TOOL), picture});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    const QByteArray said = run.readAllStandardOutput();
    // A line "WM_CLASS: a b" splits into three words: the label, the instance name and the class,
    // which is wmClass[2]. A class containing a space would give four words and fail the size
    // check.
    const QList<QByteArray> wmClass = said.mid(said.indexOf("WM_CLASS: ")).split('\n').value(0).split(' ');
    QVERIFY2(wmClass.size() == 3, said.constData());
    QCOMPARE(wmClass[2], startupWmClass_);

    const QImage shot(picture);
    QVERIFY2(!shot.isNull(), qPrintable(picture));
    QVERIFY(shot.width() >= 266 && shot.height() >= 275);
    qInfo("%s", qPrintable(picture));
}

void InstalledProgramTest::theSessionBusStartsItByItsName()
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (xvfbRun.isEmpty() || dbusRunSession.isEmpty())
        QSKIP("xvfb-run or dbus-run-session is not installed (Debian packages xvfb, dbus-daemon)");
    QVERIFY(installed_);

    // Holds the bus configuration and the picture; both go when the slot returns.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QFile config(scratch.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // No standard service folders are listed, so a copy of the program installed on the system
    // cannot be started instead. The allow rules are needed because a bus without them refuses
    // messages and name ownership.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:tmpdir=/tmp</listen>\n"
                 "  <servicedir>"
                 + QFile::encodeName(prefix_.filePath(QStringLiteral("share/dbus-1/services")))
                 + "</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
    // Flushes the buffered text to disk before the bus, another process, reads it.
    config.close();

    // Asked for the name, the bus starts the program itself; the window tool
    // then finds its window and closes it.
    const QString script =
        QStringLiteral("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.StartServiceByName string:org.example.Rennox uint32:0 || exit 98\n"
                       "\"$1\" Rennox \"$2\" 20\n");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program is a child of the bus here, so the setting reaches it by inheritance through
    // xvfb-run and the bus.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(xvfbRun,
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"), dbusRunSession,
               QStringLiteral("--config-file=%1").arg(config.fileName()), QStringLiteral("--"), QStringLiteral("sh"),
               QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral(RENNOX_WINDOW_TOOL),
               scratch.filePath(QStringLiteral("started-by-the-bus.png"))});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray said = run.readAllStandardOutput();
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == 0, said.constData());
    // StartServiceByName answers 1 when it started the service and 2 when the name already had an
    // owner, so this proves the bus did the starting.
    QVERIFY2(said.contains("uint32 1"), said.constData());
    QVERIFY2(said.contains("WM_CLASS: "), said.constData());
}

QTEST_MAIN(InstalledProgramTest)
#include "InstalledProgramTest.moc"
