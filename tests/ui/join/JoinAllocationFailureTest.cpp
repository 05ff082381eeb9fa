// A join whose memory runs out at any point off the window's thread still
// ends: the window leaves "joining", the user is told whatever did not
// happen, and no source's bytes are lost. One allocation fails in each run,
// the first in the first, the second in the next, until a join meets none.
#include <QCheckBox>
#include <QObject>
#include <QProgressBar>
#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/join/Join.h"
#include "core/list/SourceList.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/OpenSslDigest.h"
#include "tests/support/PlainEdit.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/join/WindowJoinPanel.h"
#include "ui/session/Application.h"

using namespace rennox;
using namespace rennox::ui::test;

namespace {

// Joins two parts in a fresh folder again and again, moving the failed allocation one further each
// time, and checks what every run leaves behind. The sink and the ModalAnswerer collect the two
// ways a user can be told, and the files are read back from disk to see where each part's bytes
// are. A run passes when the join has ended, no more descriptors are open than before, the output
// is whole or something was said, and every part is still in its own file or in the output. The
// loop stops after the first run in which the failure was not reached.
class RecordingSink final : public core::MessageSink {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // A question is answered yes and not recorded, so it does not count as having told the user
    // anything.
    bool AskYesNo(const std::string&) override { return true; }
    std::vector<std::string> messages;
};

// A file that cannot be opened gives nullopt and not an empty string, so a deleted part or absent
// output never compares equal to expected bytes.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the process's descriptors lead to.
std::multiset<std::string> OpenFiles()
{
    // A multiset, since several descriptors can lead to the same target and each must count.
    std::multiset<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        // A descriptor may close between the listing and this read; the error_code overload then
        // yields an empty path where the other would throw.
        files.insert(std::filesystem::read_symlink(entry.path(), gone).string());
    }
    return files;
}

QString Difference(const std::multiset<std::string>& before, const std::multiset<std::string>& after)
{
    std::vector<std::string> added;
    // Both multisets are sorted, as set_difference requires, and surplus copies are kept: a target
    // open three times after and twice before is named once.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    QStringList names;
    for (const std::string& name : added)
        names << QString::fromStdString(name);
    return names.join(QStringLiteral(", "));
}

std::string Md5(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toStdString();
}

// The bytes depend only on part and position, so a lost or misplaced stretch shows up. The i / 251
// term breaks the 256-byte period of the first product: for part 0, byte 0 is 0 and byte 256 is 1.
std::string PartBytes(int part, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + std::size_t(part) * 17 + i / 251) & 0xff);
    return bytes;
}

}  // namespace

class JoinAllocationFailureTest final : public QObject {
    Q_OBJECT

private slots:
    void everyFailedAllocationEndsTheJoinAndLosesNothing_data();
    void everyFailedAllocationEndsTheJoinAndLosesNothing();
};

void JoinAllocationFailureTest::everyFailedAllocationEndsTheJoinAndLosesNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("partsChecked");
    QTest::newRow("kept, whole checked") << false << true << false;
    // Once sources may be deleted, the output can hold the only copy of a part, which is what the
    // last check of each run looks at.
    QTest::newRow("deleted, whole checked") << true << true << false;
    QTest::newRow("deleted, whole and parts checked") << true << true << true;
    QTest::newRow("deleted, unchecked") << true << false << false;
}

void JoinAllocationFailureTest::everyFailedAllocationEndsTheJoinAndLosesNothing()
{
    QFETCH(bool, deleting);
    QFETCH(bool, checked);
    QFETCH(bool, partsChecked);
    const std::vector<std::string> parts{PartBytes(0, 300000), PartBytes(1, 200001)};
    const std::string whole = parts[0] + parts[1];

    bool reached = true;
    std::uint64_t nth = 1;
    for (; reached; ++nth) {
        // Folder, list and joiner are made anew for each run, since the run before may have
        // deleted its parts or left an output behind.
        testing::TempDir dir;
        std::vector<std::string> paths;
        RecordingSink sink;
        testing::PlainEdit edit;
        core::SourceList list(sink, edit);
        for (std::size_t part = 0; part < parts.size(); ++part) {
            paths.push_back(dir.Write("movie.mkv.00" + std::to_string(part + 1), parts[part]));
            list.AddFile(paths.back());
        }
        if (checked)
            dir.Write("SHA256SUMS", testing::OpenSslSha256(whole) + "  movie.mkv\n");
        // Each part then takes two digests as it is copied.
        if (partsChecked)
            dir.Write("MD5SUMS", Md5(parts[0]) + "  movie.mkv.001\n" + Md5(parts[1]) + "  movie.mkv.002\n");
        const std::string output = dir / "movie.mkv";
        list.Output().DialogClosed(output);

        QObject window;
        QCheckBox deleteSources;
        deleteSources.setChecked(deleting);
        QProgressBar progress;
        ui::WindowJoinPanel panel(window, deleteSources, progress);
        core::Joiner joiner(list, sink, panel);
        ModalAnswerer answerer;

        // The listing's own descriptor is always among them.
        const std::multiset<std::string> openBefore = OpenFiles();
        testing::FailOffThreadAllocation(nth);
        joiner.Run();
        // qWaitFor keeps the event loop turning, so what is posted to this thread during the join
        // is delivered; it gives up after 60 seconds.
        const bool ended = QTest::qWaitFor([&joiner] { return !joiner.Joining(); }, 60000);
        reached = testing::OffThreadAllocationFailed();
        // Switched off before the first check, because a failing QVERIFY2 returns from the method
        // at once and would leave the failure armed for the next row.
        testing::FailOffThreadAllocation(0);
        QVERIFY2(ended, qPrintable(QStringLiteral("the join never ended when allocation %1 failed").arg(nth)));
        // A descriptor left open would keep the parts' medium busy.
        QVERIFY2(QTest::qWaitFor([&openBefore] { return OpenFiles().size() <= openBefore.size(); }, 10000),
                 qPrintable(QStringLiteral("%1 stayed open when allocation %2 failed")
                                .arg(Difference(openBefore, OpenFiles()))
                                .arg(nth)));

        const std::optional<std::string> joined = ReadFile(output);
        const bool told = !sink.messages.empty() || !answerer.messages.isEmpty();
        // A whole output needs no message; an absent, short or differing one does, through either
        // the sink or a box.
        QVERIFY2(joined == whole || told,
                 qPrintable(QStringLiteral("allocation %1 failed and nobody was told").arg(nth)));
        for (std::size_t part = 0; part < parts.size(); ++part) {
            const bool inItsFile = ReadFile(paths[part]) == parts[part];
            std::string upToIt;
            for (std::size_t earlier = 0; earlier <= part; ++earlier)
                upToIt += parts[earlier];
            // A part counts as held by the output only if everything before it is right too: the
            // second needs all of the first 500001 bytes to match. A shorter output compares
            // unequal.
            const bool inTheOutput = joined && joined->compare(0, upToIt.size(), upToIt) == 0;
            QVERIFY2(inItsFile || inTheOutput,
                     qPrintable(QStringLiteral("part %1 was lost when allocation %2 failed").arg(part + 1).arg(nth)));
        }
    }
    // The last run met no failure and the loop still adds one after it. With three allocations,
    // runs 1 to 3 fail, run 4 does not, nth ends at 5, and 3 is printed.
    qInfo("%llu joins, each with another allocation failed", static_cast<unsigned long long>(nth - 2));
}

// The program's own application class shows what the event loop is thrown,
// as the window would.
int main(int argc, char* argv[])
{
    ui::Application app(argc, argv);
    JoinAllocationFailureTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "JoinAllocationFailureTest.moc"
