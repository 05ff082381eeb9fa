// Installs the program into a scratch prefix, starts the installed binary on
// a virtual X display, waits for its window, takes a picture, closes the
// window like a window manager would and checks the exit code. The desktop
// entry's StartupWMClass has to match the real window, or docks show the
// running program apart from its launcher.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Runs cmake's install step into a temporary prefix, checks what landed there, then starts the
// installed binary under xvfb-run and compares its window class with the desktop entry. The two
// tests depend on each other: Qt Test runs them in the order declared, on one object, and the
// first leaves the prefix, the class name and a success flag in the members for the second.
class InstalledProgramTest final : public QObject {
    Q_OBJECT

private slots:
    void installsBinaryDesktopEntryAppStreamDataAndIcons();
    void startsShowsItsWindowAndExitsWithZero();

private:
    // Lives as long as the test object, so the installed files are still there for the second
    // test, and goes away with it.
    QTemporaryDir prefix_;
    // Set at the very end of the first test. A failing QVERIFY or QCOMPARE returns early and
    // leaves it false, which stops the second test from starting a half-installed program.
    bool installed_ = false;
    QByteArray startupWmClass_;
};

void InstalledProgramTest::installsBinaryDesktopEntryAppStreamDataAndIcons()
{
    QVERIFY(prefix_.isValid());
    QProcess install;
    // Error output goes straight to the test's own, so the reason for a failed install can be read
    // in the log.
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(QStringLiteral(RENNOX_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(RENNOX_BUILD_DIR),
                                                         QStringLiteral("--prefix"), prefix_.path()});
    QVERIFY(install.waitForFinished(60000));
    QCOMPARE(install.exitCode(), 0);

    const QDir root(prefix_.path());
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("bin/rennox"))).isExecutable());
    QFile desktop(root.filePath(QStringLiteral("share/applications/org.example.Rennox.desktop")));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QByteArray entry = desktop.readAll();
    QVERIFY(entry.contains("\nName=Rennox\n"));
    QVERIFY(entry.contains("\nExec=rennox\n"));
    QVERIFY(entry.contains("\nIcon=org.example.Rennox\n"));
    // The newline on either side keeps the match to one whole line, and the group takes what
    // stands after the equals sign.
    const QRegularExpressionMatch wmClass =
        QRegularExpression(QStringLiteral("\nStartupWMClass=([^\n]+)\n")).match(QString::fromUtf8(entry));
    QVERIFY(wmClass.hasMatch());
    startupWmClass_ = wmClass.captured(1).toUtf8();
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("share/metainfo/org.example.Rennox.metainfo.xml"))).isFile());
    QVERIFY(
        QFileInfo(root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/org.example.Rennox.svg"))).isFile());
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QImage icon(
            root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/org.example.Rennox.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    installed_ = true;
}

void InstalledProgramTest::startsShowsItsWindowAndExitsWithZero()
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    // The skip comes before the check of installed_, so a machine without xvfb-run reports a skip
    // here even if the install failed.
    if (xvfbRun.isEmpty())
        QSKIP("xvfb-run is not installed (Debian package xvfb); the program cannot be started on a screen");
    QVERIFY(installed_);

    const QString root = qEnvironmentVariable("RENNOX_TEST_BINARY_DIR", QDir::currentPath());
    QDir(root).mkpath(QStringLiteral("screenshots"));
    const QString picture = QDir(root).filePath(QStringLiteral("screenshots/installed-main-window.png"));
    // A picture left by an earlier run would otherwise pass the check at the end.
    QFile::remove(picture);

    // The program in the background, the window tool in front; the script's
    // own exit code is the program's.
    const QString script = QStringLiteral("\"$1\" & program=$!\n"
                                          "\"$2\" Rennox \"$3\" 20 || { kill $program; wait $program; exit 99; }\n"
                                          "wait $program\n");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // What follows the script fills its parameters: the second "sh" is $0, the binary $1, the
    // window tool $2 and the picture $3. If the tool fails, the script ends the program and exits
    // with 99, so the exit code checked below cannot be 0.
    run.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                        QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                        prefix_.filePath(QStringLiteral("bin/rennox")), QStringLiteral(RENNOX_WINDOW_TOOL), picture});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    const QByteArray said = run.readAllStandardOutput();
    // Takes the rest of the output from the label on, cuts it at the line end and splits it at
    // blanks. A line such as "WM_CLASS: rennox Rennox" gives three pieces, and the one at index 2
    // is compared.
    const QList<QByteArray> wmClass = said.mid(said.indexOf("WM_CLASS: ")).split('\n').value(0).split(' ');
    QVERIFY2(wmClass.size() == 3, said.constData());
    QCOMPARE(wmClass[2], startupWmClass_);

    const QImage shot(picture);
    QVERIFY2(!shot.isNull(), qPrintable(picture));
    QVERIFY(shot.width() >= 266 && shot.height() >= 275);
    qInfo("%s", qPrintable(picture));
}

QTEST_MAIN(InstalledProgramTest)
#include "InstalledProgramTest.moc"
