// Joins of split parts that a checksum file vouches for: the whole or each
// part matching or not, with and without deletion, and the hashing done
// without a thread of its own.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zlib.h>

#include "tests/core/JoinFixture.h"
#include "tests/support/AsNobody.h"

namespace rennox::testing {
namespace {

constexpr const char* kWholeMatches = "結合したファイルはチェックサムと一致しました";
constexpr const char* kWholeDiffers = "結合したファイルはチェックサムと一致しません";
constexpr const char* kPartDiffers = "結合元ファイルがチェックサムと一致しないので処理を中止します";
constexpr const char* kPartsMatch = "結合元ファイルはチェックサムと一致しました";
constexpr const char* kNoneDeleted = "結合元ファイルは削除していません";
constexpr const char* kIgnored = "次のチェックサムファイルは読めないか矛盾しているので使っていません";

std::string Sha256Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string Crc32Hex(const std::string& bytes)
{
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(crc));
    return hex;
}

// Split parts "movie.mkv.001"… with a SHA256SUMS naming the whole, an SFV
// naming the parts, or both; `flipped` (from 0) has one byte changed after
// the checksums were taken.
struct Checked {
    const char* what;
    bool whole;
    bool parts;
    int flipped;  // -1: none
    bool deleting;
};

void PrintTo(const Checked& c, std::ostream* os) { *os << c.what; }

using ChecksumFiles = JoinFixture;

class ChecksumJoin : public JoinFixture, public ::testing::WithParamInterface<Checked> {
protected:
    static constexpr int kParts = 4;

    void MakeParts(const Checked& c)
    {
        std::string sfv = "; made by the test\r\n";
        std::string all;
        for (int i = 0; i < kParts; ++i) {
            std::string bytes = SourceBytes(i, 70000 + std::size_t(i) * 333);
            const std::string name = "movie.mkv.00" + std::to_string(i + 1);
            sfv += name + " " + Crc32Hex(bytes) + "\r\n";
            all += bytes;
            if (i == c.flipped)
                bytes[bytes.size() / 2] ^= 0x20;
            AddSource(dir / name, bytes);
        }
        if (c.whole)
            sums = dir.Write("SHA256SUMS", Sha256Hex(all) + "  movie.mkv\n");
        if (c.parts)
            sums = dir.Write("movie.mkv.sfv", sfv);
    }

    std::string sums;
};

TEST_P(ChecksumJoin, OutputRowsFilesAndMessage)
{
    const Checked c = GetParam();
    MakeParts(c);
    const std::string out = dir / "movie.mkv";
    panel.deleteTicked = c.deleting;
    NameOutput(out);
    const std::vector<std::string> listed = paths;

    joiner.Run();

    // A part that does not match its own checksum ends the join before it;
    // a whole that does not match keeps every source.
    const bool partStops = c.parts && c.flipped >= 0;
    const int in = partStops ? c.flipped : kParts;
    std::string message;
    if (partStops)
        message = std::string(kPartDiffers) + "\n" + listed[std::size_t(c.flipped)];
    else if (c.whole)
        message = std::string(c.flipped >= 0 ? kWholeDiffers : kWholeMatches) + (c.flipped >= 0 ? "" : "\nSHA-256")
                  + "\n" + sums;
    else
        message = std::string(kPartsMatch) + "\nCRC32\n" + sums;
    if (c.deleting && c.whole && c.flipped >= 0 && in > 0)
        message += std::string("\n") + kNoneDeleted;
    EXPECT_EQ(sink.messages, std::vector<std::string>{message});

    if (in == 0)
        EXPECT_FALSE(std::filesystem::exists(out));
    else
        EXPECT_EQ(ReadFile(out), Joined(0, in));
    EXPECT_EQ(RowNames(), std::vector<std::string>(listed.begin() + in, listed.end()));
    const bool proven = !c.whole || c.flipped < 0;
    for (int i = 0; i < kParts; ++i) {
        const bool gone = c.deleting && proven && i < in;
        EXPECT_EQ(ReadFile(listed[std::size_t(i)]), gone ? std::nullopt : std::optional(contents[std::size_t(i)])) << i;
    }
    EXPECT_TRUE(Strays(out).size() == 1 && Strays(out)[0] == sums) << Strays(out).size();
}

INSTANTIATE_TEST_SUITE_P(Join, ChecksumJoin,
                         ::testing::Values(Checked{"WholeMatches", true, false, -1, false},
                                           Checked{"WholeMatchesThenDeletes", true, false, -1, true},
                                           Checked{"WholeDiffers", true, false, 2, false},
                                           Checked{"WholeDiffersNothingDeleted", true, false, 2, true},
                                           Checked{"PartsMatch", false, true, -1, false},
                                           Checked{"PartsMatchEachDeleted", false, true, -1, true},
                                           Checked{"ThirdPartDiffers", false, true, 2, false},
                                           Checked{"ThirdPartDiffersEarlierDeleted", false, true, 2, true},
                                           Checked{"FirstPartDiffersBeforeItBecomesTheOutput", false, true, 0, true},
                                           Checked{"LastPartDiffers", false, true, 3, false}),
                         [](const auto& info) { return info.param.what; });

// Both files at once: the part's own checksum stops the join, and since
// the whole was to be proven before anything went, nothing did.
TEST_F(ChecksumFiles, PartStopsAJoinWaitingForTheWhole)
{
    std::string all;
    std::string sfv;
    for (int i = 0; i < 3; ++i) {
        std::string bytes = SourceBytes(i, 5000);
        const std::string name = "disk.img.00" + std::to_string(i + 1);
        sfv += name + " " + Crc32Hex(bytes) + "\n";
        all += bytes;
        if (i == 1)
            bytes[0] ^= 1;
        AddSource(dir / name, bytes);
    }
    dir.Write("disk.img.sha256", Sha256Hex(all) + " *disk.img\n");
    dir.Write("disk.img.sfv", sfv);
    const std::string out = NameOutputDeleting(dir / "disk.img");
    const std::vector<std::string> listed = paths;

    joiner.Run();

    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kPartDiffers) + "\n" + listed[1] + "\n" + kNoneDeleted});
    EXPECT_EQ(ReadFile(out), Joined(0, 1));
    EXPECT_EQ(RowNames(), std::vector<std::string>(listed.begin() + 1, listed.end()));
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(ReadFile(listed[i]), contents[i]) << i;
}

// Between the whole's copy and its proof, another program rewrites the first
// part, or deletes it: the rewritten one stays and is named, the deleted one
// is simply gone, and the others go once the whole has matched.
class ChangedBeforeProof : public JoinFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangedBeforeProof, StaysOrIsGoneAndTheRestGo)
{
    const bool rewritten = GetParam();
    std::string all;
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = SourceBytes(i, 6000);
        all += bytes;
        AddSource(dir / ("song.flac.00" + std::to_string(i + 1)), bytes);
    }
    const std::string sums = dir.Write("SHA256SUMS", Sha256Hex(all) + "  song.flac\n");
    const std::string out = NameOutputDeleting(dir / "song.flac");
    const std::string first = paths[0];
    // While the last part is copied, the others are and none is proven yet.
    if (const std::string cannot = WhileCopying(paths[2],
                                                [&] {
                                                    if (rewritten)
                                                        std::ofstream(first, std::ios::binary | std::ios::trunc)
                                                            << "new";
                                                    else
                                                        std::filesystem::remove(first);
                                                });
        !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    std::vector<std::string> told{std::string(kWholeMatches) + "\nSHA-256\n" + sums};
    if (rewritten)
        told.push_back(Naming(kWrittenElsewhere, {first}));
    EXPECT_EQ(sink.messages, told);
    EXPECT_EQ(ReadFile(out), all);
    EXPECT_EQ(ReadFile(first), rewritten ? std::optional<std::string>("new") : std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(paths[1]));
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
    EXPECT_EQ(list.RowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Join, ChangedBeforeProof, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rewritten" : "Deleted"; });

// Parts the checksum file does not name are joined unchecked, and the
// message that tells of the others says how many.
TEST_F(ChecksumFiles, PartsNotNamedAreCounted)
{
    std::string sfv;
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = SourceBytes(i, 4000);
        const std::string name = "data.zip.00" + std::to_string(i + 1);
        if (i != 1)
            sfv += name + " " + Crc32Hex(bytes) + "\n";
        AddSource(dir / name, bytes);
    }
    const std::string sums = dir.Write("data.zip.sfv", sfv);
    const std::string out = NameOutputDeleting(dir / "data.zip");

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPartsMatch) + "\nCRC32\n" + sums
                                                      + "\nチェックサムのない結合元ファイル: 1件"});
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(list.RowCount(), 0u);
}

// A checksum file that cannot be read is no proof, and the join says it
// went without it; the join itself is as without checksum files.
TEST_F(ChecksumFiles, UnreadableChecksumFileIsNamed)
{
    AddSources(2);
    const std::string junk = dir.Write("s.sfv", std::string("\x7f"
                                                            "ELF\x02\x01\x01\0\0\0binary",
                                                            16));
    const std::string out = NameOutputDeleting(dir / "out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kIgnored) + "\n" + junk});
    EXPECT_EQ(ReadFile(out), Joined(0, 2));
    EXPECT_EQ(list.RowCount(), 0u);
}

// Where no thread can be had, the join hashes on its own thread and proves
// the whole all the same. Only an ordinary user's threads are limited.
TEST_F(ChecksumFiles, HashesWithoutAThreadOfItsOwn)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    std::string all;
    for (int i = 0; i < 3; ++i) {
        std::string bytes = SourceBytes(i, 100000);
        all += bytes;
        AddSource(dir / ("film.avi.00" + std::to_string(i + 1)), bytes);
    }
    const std::string sums = dir.Write("SHA256SUMS", Sha256Hex(all) + "  film.avi\n");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string out = dir / "film.avi";
    NameOutput(out);

    EXPECT_TRUE(RunAsNobody([&] {
        const rlimit none{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
        bool threadStarted = true;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            threadStarted = false;
        }
        ASSERT_FALSE(threadStarted);
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kWholeMatches) + "\nSHA-256\n" + sums});
        EXPECT_EQ(ReadFile(out), all);
    }));
}

}  // namespace
}  // namespace rennox::testing
