// Makes the Debian package with CPack into a scratch folder and checks what
// apt would see: its control fields, its files, the desktop entry, AppStream
// data and icons it installs, the program's hardening as the ELF file shows
// it, and lintian's verdict where lintian is present.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The desktop entry, AppStream data, D-Bus service and icons are all named by this id, so the
// paths and contents checked below are built from it.
const QString AppId = QStringLiteral("org.example.Rennox");

// Outcome of a finished program, or -1 and the reason when it did not finish normally. A caller
// has to look at exitCode before it relies on output.
struct Result {
    int exitCode = -1;
    QString output;
};

// Starts the program directly, without a shell, so paths and patterns in the arguments need no
// quoting. Failures are returned rather than asserted, which leaves the calling test to report
// them with its own message.
Result Run(const QString& program, const QStringList& arguments, int seconds = 120,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Error messages land in the same text as the results, so a failed check can show them; a
    // check for empty output therefore covers warnings as well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait is in milliseconds: 120 seconds become 120000. It also fails when the program could
    // not be started, so a missing tool ends here too. A crash is told by exitStatus, as the exit
    // code means nothing then.
    if (!process.waitForFinished(seconds * 1000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, process.errorString())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

}  // namespace

// Qt Test runs initTestCase first and leaves out the other tests if it fails. It sets deb_ and
// unpacked_; the tests after it read them and change neither, so they do not depend on one
// another's order.
class PackageTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void dependsOnLinkedLibrariesFontAndTranslations();
    void describesItselfInEnglishAndJapanese();
    void holdsProgramManualDesktopFilesIconsAndDocuments();
    void desktopEntryAndAppStreamDataAreValidAndAgree();
    void iconsHaveTheirSizes();
    void programIsHardened_data();
    void programIsHardened();
    void lintianFindsNoErrorsNorHardeningTags();

private:
    QString Field(const QString& name) const;

    // The folder is deleted with this object, so the package and its unpacked tree last as long as
    // the tests do.
    QTemporaryDir scratch_;
    QString deb_;
    QString unpacked_;
};

void PackageTest::initTestCase()
{
    QVERIFY(scratch_.isValid());
    // CPack reads its settings from the build tree, but -B sends what it makes to the scratch
    // folder, so an older package in the build tree cannot be taken for this one. Packing gets 300
    // seconds instead of the usual 120.
    const Result made = Run(QStringLiteral(RENNOX_CPACK_COMMAND),
                            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                             QStringLiteral(RENNOX_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                             scratch_.filePath(QStringLiteral("out"))},
                            300);
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));

    // The file name holds dpkg's word for the architecture, printed with a newline that has to be
    // trimmed: with amd64 the path ends in "_amd64.deb".
    const Result arch = Run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QCOMPARE(arch.exitCode, 0);
    deb_ = scratch_.filePath(
        QStringLiteral("out/rennox_%1_%2.deb").arg(QStringLiteral(RENNOX_PACKAGE_VERSION), arch.output.trimmed()));
    QVERIFY2(QFile::exists(deb_), qPrintable(deb_ + QStringLiteral(" missing; cpack said:\n") + made.output));
    qInfo("package: %s, %lld bytes", qPrintable(QFileInfo(deb_).fileName()), QFileInfo(deb_).size());

    unpacked_ = scratch_.filePath(QStringLiteral("root"));
    // Unpacks the files alone: nothing is installed, no maintainer script runs and no root rights
    // are needed.
    const Result extracted = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, unpacked_});
    QVERIFY2(extracted.exitCode == 0, qPrintable(extracted.output));
}

QString PackageTest::Field(const QString& name) const
{
    const Result field = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, name});
    // A failed query gives an empty string, which then fails the caller's comparison. Trimming
    // drops the last newline but keeps the leading spaces of the lines within a field of several
    // lines.
    return field.exitCode == 0 ? field.output.trimmed() : QString();
}

void PackageTest::controlFields_data()
{
    // Qt Test turns a plain literal streamed into a QString column into a QString, which is why
    // the rows below can do without QStringLiteral.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << "Package"
                          << "rennox";
    QTest::newRow("version") << "Version" << RENNOX_PACKAGE_VERSION;
    QTest::newRow("section") << "Section"
                             << "utils";
    QTest::newRow("priority") << "Priority"
                              << "optional";
    QTest::newRow("maintainer") << "Maintainer"
                                << "The Rennox developers <maintainers@rennox.example.org>";
    QTest::newRow("homepage") << "Homepage"
                              << "https://rennox.example.org/";
    // The field is compared as one string, so the order of the packages and the spacing after the
    // comma count too.
    QTest::newRow("recommends") << "Recommends"
                                << "qt6-wayland, libc-l10n";
}

void PackageTest::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QCOMPARE(Field(field), value);
}

void PackageTest::dependsOnLinkedLibrariesFontAndTranslations()
{
    const QString depends = Field(QStringLiteral("Depends"));
    qInfo("Depends: %s", qPrintable(depends));
    QStringList names;
    // An entry such as "libc6 (>= N)" is cut at its first space, leaving "libc6"; the version is
    // looked at separately below.
    for (const QString& entry : depends.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << entry.trimmed().section(QLatin1Char(' '), 0, 0);
    // The libraries come from the binary's own links, each with the least
    // version it needs; the font and the translations are opened at run time.
    for (const char* linked : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libssl3",
                               "libisal2", "libgf-complete1"}) {
        QVERIFY2(names.contains(QLatin1String(linked)), linked);
        // The name is escaped because the pluses in libstdc++6 would otherwise be read as
        // repetition and the pattern would not match the name.
        QVERIFY2(depends.contains(QRegularExpression(
                     QStringLiteral("%1 \\(>= [^)]+\\)").arg(QRegularExpression::escape(QLatin1String(linked))))),
                 linked);
    }
    for (const char* runtime : {"fonts-ipafont-gothic", "qt6-translations-l10n"})
        QVERIFY2(names.contains(QLatin1String(runtime)), runtime);
    // removeDuplicates returns how many entries it took out, so zero means that no package is
    // named twice, as could happen if one written by hand were also found from the binary's links.
    QCOMPARE(names.removeDuplicates(), 0);
}

void PackageTest::describesItselfInEnglishAndJapanese()
{
    // The first line is the short description, the lines after it the long one.
    const QStringList lines = Field(QStringLiteral("Description")).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 3);
    QCOMPARE(lines.first(), QStringLiteral("join files one after the other into one file"));
    // The line breaks stay in the body, so a phrase searched for below must stand on one line:
    // wrapping the text within "in list order" would fail the test.
    const QString body = lines.mid(1).join(QLatin1Char('\n'));
    QVERIFY(body.contains(QStringLiteral("in list order")));
    QVERIFY(body.contains(QStringLiteral("一つのファイルにする")));
    // In a control file a continuation line starts with a space; without it the line would be read
    // as the start of another field.
    for (const QString& line : lines.mid(1))
        QVERIFY2(line.startsWith(QLatin1Char(' ')) || line.isEmpty(), qPrintable(line));
}

void PackageTest::holdsProgramManualDesktopFilesIconsAndDocuments()
{
    const Result listing = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
    QCOMPARE(listing.exitCode, 0);
    QMap<QString, QString> modes;
    for (const QString& line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A listing line holds mode, owner, size, date, time and path, six columns padded with
        // spaces, hence the skipped empty parts. A path with a space in it would be split, and its
        // last piece would fail the check for "./usr/".
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 6, qPrintable(line));
        // Files must belong to root although the package may be made by an ordinary user.
        QCOMPARE(columns[1], QStringLiteral("root/root"));
        QVERIFY2(columns.last() == QStringLiteral("./") || columns.last().startsWith(QStringLiteral("./usr/")),
                 qPrintable(line));
        modes.insert(columns.last(), columns[0]);
    }
    QStringList expected = {QStringLiteral("./usr/bin/rennox"),
                            QStringLiteral("./usr/share/applications/%1.desktop").arg(AppId),
                            QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(AppId),
                            QStringLiteral("./usr/share/dbus-1/services/%1.service").arg(AppId),
                            QStringLiteral("./usr/share/icons/hicolor/scalable/apps/%1.svg").arg(AppId),
                            QStringLiteral("./usr/share/man/man1/rennox.1.gz"),
                            QStringLiteral("./usr/share/doc/rennox/copyright"),
                            QStringLiteral("./usr/share/doc/rennox/changelog.gz")};
    // Both %1 take the size: 48 gives "hicolor/48x48/apps/". With the eight paths above this makes
    // 14 files.
    for (const int size : {16, 32, 48, 64, 128, 256})
        expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
    for (const QString& path : expected) {
        QVERIFY2(modes.contains(path), qPrintable(path + QStringLiteral(" is not in the package")));
        QCOMPARE(modes.value(path), path.endsWith(QStringLiteral("/bin/rennox")) ? QStringLiteral("-rwxr-xr-x")
                                                                                 : QStringLiteral("-rw-r--r--"));
    }
    // A regular file's mode starts with "-", a folder's with "d". Since all the expected paths
    // were found above, an equal count means that the package holds no further file. A newly
    // installed file therefore has to be added to the list.
    int files = 0;
    for (const QString& mode : modes)
        files += mode.startsWith(QLatin1Char('-'));
    QCOMPARE(files, expected.size());
}

void PackageTest::desktopEntryAndAppStreamDataAreValidAndAgree()
{
    const QString desktop = unpacked_ + QStringLiteral("/usr/share/applications/%1.desktop").arg(AppId);
    const QString metainfo = unpacked_ + QStringLiteral("/usr/share/metainfo/%1.metainfo.xml").arg(AppId);

    QFile metainfoFile(metainfo);
    QVERIFY(metainfoFile.open(QIODevice::ReadOnly));
    const QString component = QString::fromUtf8(metainfoFile.readAll());
    QVERIFY(component.contains(QStringLiteral("<id>%1</id>").arg(AppId)));
    QVERIFY(component.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(AppId)));
    // The match is the first release element in the text, so the entry for the version being
    // packaged must come before older ones, with version as its first attribute.
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(component);
    QVERIFY(release.hasMatch());
    QCOMPARE(release.captured(1), QStringLiteral(RENNOX_PACKAGE_VERSION));

    QFile desktopFile(desktop);
    QVERIFY(desktopFile.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktopFile.readAll());
    // The newlines on both sides make these matches cover a whole line, so a longer value that
    // merely starts with the id does not pass.
    QVERIFY(entry.contains(QStringLiteral("\nIcon=%1\n").arg(AppId)));
    QVERIFY(entry.contains(QStringLiteral("\nExec=rennox %F\n")));
    // A desktop that starts the entry through the session bus finds the
    // program by the service file of the entry's name.
    QVERIFY(entry.contains(QStringLiteral("\nDBusActivatable=true\n")));
    QFile service(unpacked_ + QStringLiteral("/usr/share/dbus-1/services/%1.service").arg(AppId));
    QVERIFY(service.open(QIODevice::ReadOnly));
    // The whole file is compared, so an added key or a missing last newline fails as well.
    QCOMPARE(QString::fromUtf8(service.readAll()),
             QStringLiteral("[D-BUS Service]\nName=%1\nExec=/usr/bin/rennox\n").arg(AppId));

    const QString desktopValidate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString appstreamcli = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (!desktopValidate.isEmpty()) {
        const Result checked = Run(desktopValidate, {desktop});
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        QVERIFY2(checked.exitCode == 0 && checked.output.isEmpty(), qPrintable(checked.output));
    }
    if (!appstreamcli.isEmpty()) {
        // Without the network the verdict does not depend on whether the linked pages can be
        // reached.
        const Result checked = Run(appstreamcli, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    }
    // The skip comes last, so the checks above and whichever tool is present have already had
    // their say; a failure there is reported as a failure, not hidden by the skip.
    if (desktopValidate.isEmpty() || appstreamcli.isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) or appstreamcli (appstream) is not installed; "
              "scripts/install-deps.sh installs both");
}

void PackageTest::iconsHaveTheirSizes()
{
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QImage icon(unpacked_
                          + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId));
        // An icon that is missing or cannot be read loads as a null image of size 0x0, so it fails
        // here without a check of its own.
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }
    QFile scalable(unpacked_ + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/%1.svg").arg(AppId));
    QVERIFY(scalable.open(QIODevice::ReadOnly));
    QVERIFY(scalable.readAll().contains("viewBox=\"0 0 64 64\""));
}

// Debian's hardening flags, each seen where it leaves its mark in the
// program: readelf is binutils', there wherever the compiler is.
void PackageTest::programIsHardened_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mark");
    // Each mark is a regular expression searched for in readelf's output. A program that is not
    // position-independent shows the type EXEC instead of DYN.
    QTest::newRow("position-independent (-pie)")
        << QStringList{QStringLiteral("-hW")} << QStringLiteral("\\n\\s*Type:\\s+DYN ");
    QTest::newRow("relocations read-only (-z relro)")
        << QStringList{QStringLiteral("-lW")} << QStringLiteral("\\n\\s*GNU_RELRO ");
    QTest::newRow("bound at start (-z now)")
        << QStringList{QStringLiteral("-dW")} << QStringLiteral("\\((FLAGS|FLAGS_1)\\)\\s+Flags:.* (BIND_NOW|NOW)\\b");
    // Calls into the C library stay in the dynamic symbol table even when the program is stripped,
    // so the check works on the packaged binary.
    QTest::newRow("stack canaries (-fstack-protector-strong)")
        << QStringList{QStringLiteral("--dyn-syms"), QStringLiteral("-W")} << QStringLiteral(" __stack_chk_fail\\b");
    // Matches names such as __memcpy_chk. The canary's __stack_chk_fail does not count, since the
    // underscore after "_chk" is a word character and \b finds no boundary there.
    QTest::newRow("checked calls (-D_FORTIFY_SOURCE=2)")
        << QStringList{QStringLiteral("--dyn-syms"), QStringLiteral("-W")} << QStringLiteral(" __\\w+_chk\\b");
}

void PackageTest::programIsHardened()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mark);
    // The marks are readelf's words in the C locale; the tests run in Japanese.
    QProcessEnvironment untranslated = QProcessEnvironment::systemEnvironment();
    untranslated.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // The program's path is appended to the row's options, giving for instance "-hW" and then the
    // path. The usual 120 seconds are spelled out only to reach the environment parameter after
    // them.
    const Result read =
        Run(QStringLiteral("readelf"), arguments << unpacked_ + QStringLiteral("/usr/bin/rennox"), 120, untranslated);
    QVERIFY2(read.exitCode == 0, qPrintable(read.output));
    // The message is cut at 4000 characters, as a symbol table can be very long; the search itself
    // covers the whole output.
    QVERIFY2(read.output.contains(QRegularExpression(mark)), qPrintable(read.output.left(4000)));
}

void PackageTest::lintianFindsNoErrorsNorHardeningTags()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (Debian package lintian; about two minutes to install, so the set-up "
              "leaves it out)");
    // Lintian's exit code tells of errors alone here, while -I and --pedantic make it print lesser
    // tags too. The hardening tags may be among those, so they are searched for in the output
    // below.
    const Result checked = Run(lintian,
                               {QStringLiteral("-I"), QStringLiteral("--pedantic"), QStringLiteral("--fail-on"),
                                QStringLiteral("error"), deb_},
                               240);
    qInfo("lintian says:\n%s", qPrintable(checked.output));
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
    QVERIFY2(!checked.output.contains(QStringLiteral(" hardening-")), qPrintable(checked.output));
}

// No display is needed: QImage reads the icons without a GUI application.
QTEST_GUILESS_MAIN(PackageTest)
#include "PackageTest.moc"
