// scripts/skipped-tests.sh reads CTest's log of the last run and lists every
// skipped case with its reason: GoogleTest's and Qt Test's own skip lines and
// whole tests that CTest did not run.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What CTest keeps of two test programs, as GoogleTest 1.12 and Qt Test 6
// print skips and passes.
const char* const LastTestLog = R"(Start testing: Dec 16 07:00 UTC
----------------------------------------------------------
1/3 Testing: core_file_record
1/3 Test: core_file_record
Command: "/build/tests/core/core_file_record"
Output:
----------------------------------------------------------
[ RUN      ] AsAnotherUser.UnreadableFileIsRefused
../tests/core/list/TFileInfoTest.cpp:314: Skipped
needs root to become another user;
run as root to check file permissions
[  SKIPPED ] AsAnotherUser.UnreadableFileIsRefused (3 ms)
[ RUN      ] Leases.OpenFileIsRefused
[       OK ] Leases.OpenFileIsRefused (1 ms)
[ RUN      ] Leases.NoReason
../tests/core/list/TFileInfoTest.cpp:291: Skipped

[  SKIPPED ] Leases.NoReason (0 ms)
[==========] 3 tests from 2 test suites ran. (4 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 2 tests, listed below:
[  SKIPPED ] AsAnotherUser.UnreadableFileIsRefused
[  SKIPPED ] Leases.NoReason
<end of output>
Test time =   0.05 sec
----------------------------------------------------------
Test Passed.
2/3 Testing: ui_installed_program
2/3 Test: ui_installed_program
Output:
----------------------------------------------------------
PASS   : InstalledProgramTest::initTestCase()
SKIP   : InstalledProgramTest::starts() xvfb-run is not installed
   Loc: [../tests/ui/session/InstalledProgramTest.cpp(55)]
Totals: 1 passed, 0 failed, 1 skipped, 0 blacklisted, 5ms
<end of output>
Test Passed.
3/3 Testing: ui_about_box
3/3 Test: ui_about_box
Output:
----------------------------------------------------------
PASS   : AboutBoxTest::initTestCase()
<end of output>
Test Passed.
)";

const char* const Console = "      Start  4: core_join_safety\n"
                            " 4/4 Test  #4: core_join_safety .................***Skipped   0.01 sec\n"
                            "100% tests passed, 0 tests failed out of 4\n";

QString List(const QString& build, const QStringList& more = {})
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(RENNOX_SOURCE_DIR "/scripts/skipped-tests.sh"), QStringList{build} + more);
    if (!script.waitForFinished(30000) || script.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(script.readAll());
    return QString::fromUtf8(script.readAll());
}

void Write(const QString& path, const char* text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

class SkippedTestsTest final : public QObject {
    Q_OBJECT

private slots:
    void listsEveryKindOfSkipWithItsReason();
    void saysNoneWhenNothingWasSkipped();
    void saysSoWhenNoTestRan();
};

void SkippedTestsTest::listsEveryKindOfSkipWithItsReason()
{
    QTemporaryDir build;
    Write(build.filePath(QStringLiteral("Testing/Temporary/LastTest.log")), LastTestLog);
    Write(build.filePath(QStringLiteral("console.txt")), Console);
    const QString listed = List(build.path(), {build.filePath(QStringLiteral("console.txt"))});
    QCOMPARE(listed,
             QStringLiteral("Skipped tests (4):\n"
                            "  core_join_safety: whole test Skipped\n"
                            "  core_file_record: AsAnotherUser.UnreadableFileIsRefused: needs root to become another "
                            "user; run as root to check file permissions\n"
                            "  core_file_record: Leases.NoReason: (no reason given)\n"
                            "  ui_installed_program: InstalledProgramTest::starts() xvfb-run is not installed\n"));
}

void SkippedTestsTest::saysNoneWhenNothingWasSkipped()
{
    QTemporaryDir build;
    Write(build.filePath(QStringLiteral("Testing/Temporary/LastTest.log")),
          "1/1 Test: ui_about_box\nOutput:\nPASS   : AboutBoxTest::initTestCase()\n<end of output>\n");
    QCOMPARE(List(build.path()), QStringLiteral("Skipped tests: none.\n"));
}

void SkippedTestsTest::saysSoWhenNoTestRan()
{
    QTemporaryDir build;
    QVERIFY(List(build.path()).startsWith(QStringLiteral("No test log at ")));
}

QTEST_GUILESS_MAIN(SkippedTestsTest)
#include "SkippedTestsTest.moc"
