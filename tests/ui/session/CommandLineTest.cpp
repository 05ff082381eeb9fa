// `rennox [OPTION…] [FILE…]`: the files, read as main reads them, go into the
// real window as a drop of them would, with its messages, and one numbered
// part given alone brings its run; the options through the real program,
// started where there is no display at all, as over ssh or on a console.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cwchar>
#include <fstream>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "core/messages/Texts.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/session/CommandLine.h"
#include "ui/session/WindowOpener.h"
#include "ui/text/Texts.h"

using namespace rennox::ui;
using namespace rennox::ui::test;

namespace {

// The files every case finds in the current folder, by their bytes.
const std::vector<std::pair<QByteArray, QByteArray>> Made = {
    {"a.bin", "A"}, {"b.bin", "BB"}, {"sub/c.bin", "C"}, {"empty.bin", ""}, {"\xff\xfe.bin", "N"}, {"-dash.bin", "D"},
    {"v.001", "1"}, {"v.002", "2"},  {"v.003", "3"},     {"g.001", "1"},    {"g.002", "2"},        {"g.004", "4"},
    {"f.001", "1"}, {"f.003", "3"},  {"d.001", "1"},     {"d.003", "3"},    {"n.001", "1"},        {"n.003", "3"},
};

// Starts the real program under a Japanese locale, as the program's users
// have it, or under `locale`, and with no display of any kind.
void StartWithoutDisplay(QProcess& program, const QStringList& arguments,
                         const QString& locale = QStringLiteral("ja_JP.UTF-8"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("LANGUAGE")})
        environment.remove(name);
    environment.insert(QStringLiteral("LC_ALL"), locale);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RENNOX_PROGRAM), arguments);
}

// The column a terminal shows the end of `text` at, as the C library counts
// a character's columns in a UTF-8 locale.
int DisplayColumns(const QString& text)
{
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
    const locale_t before = ::uselocale(utf8);
    int columns = 0;
    for (const char32_t c : text.toUcs4())
        columns += std::max(::wcwidth(wchar_t(c)), 0);
    ::uselocale(before);
    ::freelocale(utf8);
    return columns;
}

}  // namespace

class CommandLineTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesGoInAsADropOfThem_data();
    void filesGoInAsADropOfThem();
    void options_data();
    void options();
    void helpIsWhollyJapanese();
    void helpIsOneLanguageInOneColumn_data();
    void helpIsOneLanguageInOneColumn();

private:
    QTemporaryDir folder_;
    QByteArray here_;
    QString before_;
};

void CommandLineTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    // The folder as the kernel names it, which is what a resolved folder is.
    here_ = QFile::encodeName(QFileInfo(folder_.path()).canonicalFilePath());
    QVERIFY(QDir(folder_.path()).mkpath(QStringLiteral("sub")));
    for (const auto& [name, contents] : Made) {
        std::ofstream file((here_ + "/" + name).toStdString(), std::ios::binary);
        file.write(contents.constData(), contents.size());
        QVERIFY(file.good());
    }
    // Parts there all the same, but no files: a FIFO, a folder, a device (a
    // link to one where none can be made).
    QCOMPARE(::mkfifo((here_ + "/f.002").constData(), 0644), 0);
    QVERIFY(QDir(folder_.path()).mkpath(QStringLiteral("d.002")));
    if (::mknod((here_ + "/n.002").constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QCOMPARE(::symlink("/dev/null", (here_ + "/n.002").constData()), 0);
    before_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_.path()));
}

void CommandLineTest::cleanupTestCase() { QDir::setCurrent(before_); }

void CommandLineTest::filesGoInAsADropOfThem_data()
{
    // Names in `rows` and "<here>" in `messages` stand for the current folder.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::newRow("in the order given") << QByteArrayList{"b.bin", "<here>/a.bin"} << QByteArrayList{"b.bin", "a.bin"}
                                        << QByteArrayList{};
    QTest::newRow("a missing and an empty file told where they stand")
        << QByteArrayList{"a.bin", "missing.bin", "empty.bin", "b.bin"} << QByteArrayList{"a.bin", "b.bin"}
        << QByteArrayList{"ファイルの異常です <here>/missing.bin", "ファイルの異常です <here>/empty.bin"};
    QTest::newRow("folders resolved, names kept")
        << QByteArrayList{"sub/../a.bin", "./sub/c.bin"} << QByteArrayList{"a.bin", "sub/c.bin"} << QByteArrayList{};
    QTest::newRow("a folder that is not there") << QByteArrayList{"nowhere/../a.bin"} << QByteArrayList{}
                                                << QByteArrayList{"ファイルの異常です <here>/nowhere/../a.bin"};
    QTest::newRow("a name that is not UTF-8")
        << QByteArrayList{"\xff\xfe.bin"} << QByteArrayList{"\xff\xfe.bin"} << QByteArrayList{};
    QTest::newRow("the toolkit's options and their values are no files")
        << QByteArrayList{"-platform", "offscreen", "-reverse", "--style=fusion", "--qwindowtitle", "t", "a.bin"}
        << QByteArrayList{"a.bin"} << QByteArrayList{};
    QTest::newRow("a name like an option after --")
        << QByteArrayList{"--", "-dash.bin"} << QByteArrayList{"-dash.bin"} << QByteArrayList{};
    QTest::newRow("one part brings its run")
        << QByteArrayList{"v.002"} << QByteArrayList{"v.001", "v.002", "v.003"} << QByteArrayList{};
    QTest::newRow("two parts stay two") << QByteArrayList{"v.003", "v.001"} << QByteArrayList{"v.003", "v.001"}
                                        << QByteArrayList{};
    QTest::newRow("a run with a gap keeps what was found")
        << QByteArrayList{"g.001"} << QByteArrayList{"g.001", "g.002"}
        << QByteArrayList{rennox::core::kPartMissing + QByteArray("\n<here>/g.003")};
    QTest::newRow("a part past the gap brings its own side, itself included")
        << QByteArrayList{"g.004"} << QByteArrayList{"g.004"}
        << QByteArrayList{rennox::core::kPartMissing + QByteArray("\n<here>/g.003")};
    QTest::newRow("one part that is not there")
        << QByteArrayList{"x.001"} << QByteArrayList{} << QByteArrayList{"ファイルの異常です <here>/x.001"};
    QTest::newRow("a part in the run that is a FIFO is refused, not missing")
        << QByteArrayList{"f.001"} << QByteArrayList{"f.001"} << QByteArrayList{"ファイルの異常です <here>/f.002"};
    QTest::newRow("that FIFO given alone is refused alike")
        << QByteArrayList{"f.002"} << QByteArrayList{} << QByteArrayList{"ファイルの異常です <here>/f.002"};
    QTest::newRow("a part below the run that is a folder")
        << QByteArrayList{"d.003"} << QByteArrayList{"d.003"} << QByteArrayList{"ファイルの異常です <here>/d.002"};
    QTest::newRow("a part in the run that is a device")
        << QByteArrayList{"n.001"} << QByteArrayList{"n.001"} << QByteArrayList{"ファイルの異常です <here>/n.002"};
}

void CommandLineTest::filesGoInAsADropOfThem()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArrayList, messages);

    std::vector<QByteArray> argv = {"rennox"};
    for (const QByteArray& argument : arguments)
        argv.push_back(QByteArray(argument).replace("<here>", here_));
    std::vector<const char*> pointers;
    for (const QByteArray& argument : argv)
        pointers.push_back(argument.constData());

    Program program;
    ModalAnswerer answerer;
    WindowOpener opener;
    opener.OpenPaths(ReadCommandLine(int(pointers.size()), pointers.data()).files);
    opener.Attach(program.form);
    // The files go in from the event loop once the window is there; each
    // message box is answered with its real OK button meanwhile.
    QCoreApplication::sendPostedEvents(&opener, QEvent::MetaCall);

    QByteArrayList listed;
    for (std::size_t row = 0; row < program.form.Sources().RowCount(); ++row)
        listed << QByteArray::fromStdString(program.form.Sources().Row(row).FileName);
    QByteArrayList expected;
    for (const QByteArray& row : rows)
        expected << here_ + "/" + row;
    QCOMPARE(listed, expected);

    QStringList seen;
    for (const SeenMessage& message : answerer.messages) {
        seen << message.text;
        QCOMPARE(message.title, QStringLiteral("Rennox"));
        QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QStringList told;
    for (const QByteArray& message : messages)
        told << QString::fromUtf8(QByteArray(message).replace("<here>", here_));
    QCOMPARE(seen, told);
}

void CommandLineTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringList{QStringLiteral("Rennox " RENNOX_VERSION "\n")} << QStringList{};
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0
                        << QStringList{QStringLiteral("Rennox " RENNOX_VERSION "\n")} << QStringList{};
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringList{QString::fromUtf8(kFilesArgumentSyntax), QStringLiteral("-h, --help"),
                                           QStringLiteral("-v, --version"), QString::fromUtf8(kFilesArgumentHelp)}
                            << QStringList{};
    QTest::newRow("--help-all") << QStringList{QStringLiteral("--help-all")} << 0
                                << QStringList{QStringLiteral("-h, --help"),
                                               QStringLiteral("--platform <platformName[:options]>"),
                                               QStringLiteral("--style <style>")}
                                << QStringList{};
    QTest::newRow("--version after the toolkit's options")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-reverse"),
                       QStringLiteral("--version")}
        << 0 << QStringList{QStringLiteral("Rennox " RENNOX_VERSION "\n")} << QStringList{};
    QTest::newRow("--help with files opens nothing")
        << QStringList{QStringLiteral("a.bin"), QStringLiteral("-h")} << 0
        << QStringList{QString::fromUtf8(kFilesArgumentSyntax)} << QStringList{};
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("a.bin")} << 1
                                       << QStringList{} << QStringList{QStringLiteral("frobnicate")};
}

void CommandLineTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, output);
    QFETCH(QStringList, errors);

    QProcess program;
    StartWithoutDisplay(program, arguments);
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString said = QString::fromUtf8(program.readAllStandardOutput());
    const QString complained = QString::fromUtf8(program.readAllStandardError());
    if (output.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    for (const QString& text : output)
        QVERIFY2(said.contains(text), qPrintable(said));
    for (const QString& text : errors)
        QVERIFY2(complained.contains(text), qPrintable(complained));
}

void CommandLineTest::helpIsWhollyJapanese()
{
    // Qt's own headings come from its Japanese catalogue, under a Japanese
    // locale only.
    const locale_t japanese = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", locale_t{});
    if (!japanese)
        QSKIP("the locale ja_JP.UTF-8 is not installed (Debian package locales, then locale-gen)");
    ::freelocale(japanese);
    QProcess program;
    StartWithoutDisplay(program, {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(program.exitCode(), 0);
    QString said = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY(!said.isEmpty());
    // What stays in Latin letters: the program's path, the options' names
    // and the toolkit's name.
    said.remove(QStringLiteral(RENNOX_PROGRAM));
    said.remove(QRegularExpression(QStringLiteral("-{1,2}[a-z][a-z-]*")));
    const QRegularExpressionMatch english = QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).match(said);
    QVERIFY2(!english.hasMatch(), qPrintable(said));
}

void CommandLineTest::helpIsOneLanguageInOneColumn_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("option");
    for (const char* locale : {"C", "en_US.UTF-8", "ja_JP.UTF-8"}) {
        for (const char* option : {"--help", "--help-all"})
            QTest::addRow("%s %s", locale, option) << QString::fromLatin1(locale) << QString::fromLatin1(option);
    }
}

// Whatever the locale, the help is the program's Japanese, Qt's English
// headings nowhere; each option's and argument's description, and each line
// a long one goes on to, starts in one column as a terminal shows it, wide
// characters taking two.
void CommandLineTest::helpIsOneLanguageInOneColumn()
{
    QFETCH(QString, locale);
    QFETCH(QString, option);
    QProcess program;
    StartWithoutDisplay(program, {option}, locale);
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(program.exitCode(), 0);
    const QString said = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(!said.contains(QStringLiteral("Usage:")) && !said.contains(QStringLiteral("Options:"))
                 && !said.contains(QStringLiteral("Arguments:")),
             qPrintable(said));
    QVERIFY2(said.contains(QString::fromUtf8(kProgramDescription)), qPrintable(said));
    // An entry: two blanks, the names, two blanks or more, the description.
    static const QRegularExpression entry(QStringLiteral("^  (\\S.*?)  +\\S"));
    static const QRegularExpression goingOn(QStringLiteral("^ {3,}\\S"));
    QList<int> columns;
    for (const QString& line : said.split(u'\n')) {
        if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch())
            columns.append(DisplayColumns(line.left(match.capturedEnd() - 1)));
        else if (const QRegularExpressionMatch more = goingOn.match(line); more.hasMatch())
            columns.append(DisplayColumns(line.left(more.capturedEnd() - 1)));
    }
    QVERIFY2(columns.size() >= 4, qPrintable(said));
    for (const int column : columns)
        QVERIFY2(column == columns.first(), qPrintable(said));
}

QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
