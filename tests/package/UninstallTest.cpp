// `cmake --install` into a scratch prefix and the uninstall script after it:
// the prefix is as before, other programs' files and folders included,
// however often anything was installed meanwhile; of the folders the install
// made only the shared ones that desktops watch stay, empty; and the
// manifest of the last install is left as it was. The install renews the
// desktops' caches of the prefix, unless it is staged; the uninstall renews
// them again, or takes them away where the install made them.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result {
    int exitCode = -1;
    QString output;
};

Result Run(const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(RENNOX_CMAKE_COMMAND), arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QStringLiteral("cmake did not finish: %1").arg(process.errorString())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

Result Install(const QString& prefix, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return Run({QStringLiteral("--install"), QStringLiteral(RENNOX_BUILD_DIR), QStringLiteral("--prefix"), prefix},
               environment);
}

Result Uninstall(const QString& prefix)
{
    return Run({QStringLiteral("-DRENNOX_BUILD_DIR=" RENNOX_BUILD_DIR), QStringLiteral("-DRENNOX_PREFIX=") + prefix,
                QStringLiteral("-P"), QStringLiteral(RENNOX_UNINSTALL_SCRIPT)});
}

// Every file and folder under the prefix, folders ending in "/".
QStringList Tree(const QString& prefix)
{
    QStringList entries;
    QDirIterator walk(prefix, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        entries << QDir(prefix).relativeFilePath(entry.filePath()) + (entry.isDir() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString MimeCache = QStringLiteral("share/applications/mimeinfo.cache");
const QString IconCache = QStringLiteral("share/icons/hicolor/icon-theme.cache");
// GLib's file managers offer the program for a type when the cache lists its
// entry under that type; GTK's icon cache holds the names of the icons.
const QByteArray OfferedForAnyFile = "application/octet-stream=org.example.Rennox.desktop;";
const QByteArray IconName = "org.example.Rennox";

QByteArray Manifest()
{
    QFile manifest(QStringLiteral(RENNOX_BUILD_DIR "/install_manifest.txt"));
    return manifest.open(QIODevice::ReadOnly) ? manifest.readAll() : QByteArray("(none)");
}

}  // namespace

class UninstallTest final : public QObject {
    Q_OBJECT

private slots:
    void leavesThePrefixAsBefore_data();
    void leavesThePrefixAsBefore();
    void renewsTheDesktopCaches_data();
    void renewsTheDesktopCaches();
    void stagedInstallLeavesTheCachesToThePackage();
};

void UninstallTest::leavesThePrefixAsBefore_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("left");

    const QStringList shared{QStringLiteral("bin/"),
                             QStringLiteral("share/"),
                             QStringLiteral("share/applications/"),
                             QStringLiteral("share/dbus-1/"),
                             QStringLiteral("share/dbus-1/services/"),
                             QStringLiteral("share/doc/"),
                             QStringLiteral("share/icons/"),
                             QStringLiteral("share/icons/hicolor/"),
                             QStringLiteral("share/man/"),
                             QStringLiteral("share/man/man1/"),
                             QStringLiteral("share/metainfo/")};
    QTest::newRow("empty prefix: only the shared folders stay") << QStringList() << shared;
    const QStringList others{QStringLiteral("bin/other"),
                             QStringLiteral("share/applications/other.desktop"),
                             QStringLiteral("share/doc/other/copyright"),
                             QStringLiteral("share/icons/hicolor/48x48/apps/other.png"),
                             QStringLiteral("share/icons/hicolor/scalable/"),
                             QStringLiteral("share/man/man1/other.1.gz"),
                             QStringLiteral("share/rennox-notes.txt")};
    QTest::newRow("other programs' files: a shared folder the install made stays")
        << others
        << QStringList{QStringLiteral("share/dbus-1/"), QStringLiteral("share/dbus-1/services/"),
                       QStringLiteral("share/metainfo/")};
    // The icon cache tool drops a cache that names no icon, so another
    // program's icon keeps it.
    QTest::newRow("desktop caches made before: they stay")
        << QStringList{MimeCache, IconCache, QStringLiteral("share/icons/hicolor/48x48/apps/other.png")} << shared;
}

void UninstallTest::leavesThePrefixAsBefore()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, left);

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    for (const QString& name : before) {
        QVERIFY(QDir(prefix.path()).mkpath(QFileInfo(prefix.filePath(name)).path()));
        if (!name.endsWith(QLatin1Char('/'))) {
            QFile file(prefix.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not Rennox's");
        }
    }
    const QStringList tree = Tree(prefix.path());

    // Installed twice, with another install in between that rewrites the
    // manifest.
    QTemporaryDir elsewhere;
    for (const QString& target : {prefix.path(), elsewhere.path(), prefix.path()}) {
        const Result installed = Install(target);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
    }
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/rennox"))).isExecutable());
    const QByteArray manifest = Manifest();

    const Result removed = Uninstall(prefix.path());
    QVERIFY2(removed.exitCode == 0, qPrintable(removed.output));
    QStringList expected = tree + left;
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(Tree(prefix.path()), expected);
    QCOMPARE(Manifest(), manifest);

    // Nothing left to remove: a second run changes nothing and succeeds.
    const Result again = Uninstall(prefix.path());
    QVERIFY2(again.exitCode == 0, qPrintable(again.output));
    QCOMPARE(Tree(prefix.path()), expected);
}

void UninstallTest::renewsTheDesktopCaches_data()
{
    QTest::addColumn<bool>("cachesBefore");
    QTest::newRow("no caches before: the install makes them, the uninstall takes them away") << false;
    QTest::newRow("other programs' caches: renewed by both") << true;
}

void UninstallTest::renewsTheDesktopCaches()
{
    QFETCH(bool, cachesBefore);
    if (QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache")).isEmpty())
        QSKIP("update-desktop-database (desktop-file-utils) or gtk-update-icon-cache is not installed; "
              "scripts/install-deps.sh installs both");

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    if (cachesBefore) {
        // The icon cache tool drops a cache that names no icon, so another
        // program's icon keeps it.
        for (const QString& name : {MimeCache, IconCache, QStringLiteral("share/icons/hicolor/48x48/apps/other.png")}) {
            QVERIFY(QDir(prefix.path()).mkpath(QFileInfo(prefix.filePath(name)).path()));
            QFile file(prefix.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not Rennox's");
        }
    }

    const Result installed = Install(prefix.path());
    QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
    QVERIFY(Contents(prefix.filePath(MimeCache)).contains(OfferedForAnyFile));
    QVERIFY(Contents(prefix.filePath(IconCache)).contains(IconName));

    const Result removed = Uninstall(prefix.path());
    QVERIFY2(removed.exitCode == 0, qPrintable(removed.output));
    for (const QString& cache : {MimeCache, IconCache}) {
        QCOMPARE(QFileInfo::exists(prefix.filePath(cache)), cachesBefore);
        QVERIFY2(!Contents(prefix.filePath(cache)).contains(IconName), qPrintable(cache));
    }
}

// Packagers install into a staging folder; the caches are the business of
// the package's triggers where it is installed.
void UninstallTest::stagedInstallLeavesTheCachesToThePackage()
{
    QTemporaryDir staging;
    QVERIFY(staging.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), staging.path());
    const Result installed = Install(QStringLiteral("/usr"), environment);
    QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
    QVERIFY(QFileInfo::exists(staging.filePath(QStringLiteral("usr/share/applications/org.example.Rennox.desktop"))));
    QVERIFY(!QFileInfo::exists(staging.filePath(QStringLiteral("usr/") + MimeCache)));
    QVERIFY(!QFileInfo::exists(staging.filePath(QStringLiteral("usr/") + IconCache)));
}

QTEST_MAIN(UninstallTest)
#include "UninstallTest.moc"
