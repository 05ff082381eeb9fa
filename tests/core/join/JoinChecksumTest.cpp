// Joins of split parts that a checksum file vouches for: the whole or each
// part matching or not, with and without deletion, and the hashing done
// without a thread of its own.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/process/Log.h"
#include "tests/core/join/JoinFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/OpenSslDigest.h"
#include "tests/support/PageFlipper.h"

namespace rennox::testing {
namespace {

using core::kChecksumFilesIgnored;
using core::kChecksumsElsewhere;
using core::kFilesCounted;
using core::kNoneDeleted;
using core::kNothingWritten;
using core::kPartDiffers;
using core::kPartLengthDiffers;
using core::kPartsMatch;
using core::kPartsNotListed;
using core::kPartsUnchecked;
using core::kSourcesRewritten;
using core::kWholeDiffers;
using core::kWholeLacksParts;
using core::kWholeMatches;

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

    // A part that does not match its own checksum ends the join with
    // nothing at the output's name and every row where it was; a whole that
    // does not match keeps every source.
    const bool partStops = c.parts && c.flipped >= 0;
    const int in = partStops ? 0 : kParts;
    std::string message;
    if (partStops)
        message = std::string(kPartDiffers) + "\n" + listed[std::size_t(c.flipped)] + "\n" + kNothingWritten
                  + (c.deleting ? std::string("\n") + kNoneDeleted : "");
    else if (c.whole)
        message = std::string(c.flipped >= 0 ? kWholeDiffers : kWholeMatches) + (c.flipped >= 0 ? "" : "\nSHA-256")
                  + "\n" + sums;
    else
        message = std::string(kPartsMatch) + "\nCRC32\n" + sums;
    if (c.deleting && c.whole && c.flipped >= 0 && in > 0)
        message += std::string("\n") + kNoneDeleted;
    EXPECT_EQ(sink.messages, std::vector<std::string>{message});
    EXPECT_EQ(panel.endings, (std::vector<std::pair<bool, std::string>>{
                                 {in == kParts, c.whole && c.flipped >= 0 ? kWholeDiffers : ""}}));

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
                                           Checked{"ThirdPartDiffersNothingDeleted", false, true, 2, true},
                                           Checked{"FirstPartDiffersBeforeItBecomesTheOutput", false, true, 0, true},
                                           Checked{"LastPartDiffers", false, true, 3, false}),
                         [](const auto& info) { return info.param.what; });

// Both files at once: the part's own checksum stops the join before the
// output has its name, and nothing went.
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

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPartDiffers) + "\n" + listed[1] + "\n"
                                                      + kNothingWritten + "\n" + kNoneDeleted});
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(RowNames(), listed);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(ReadFile(listed[i]), contents[i]) << i;
}

// The last of three parts one byte off its SFV: the join stops with nothing
// at the output's name (an older file there keeps its bytes) and every row
// and file where it was, none deleted, the first part not moved into place
// either. Once the part is downloaded again, the same rows join whole.
struct BadPart {
    const char* what;
    bool olderOutput;
    bool deleting;
};

void PrintTo(const BadPart& b, std::ostream* os) { *os << b.what; }

class BadLastPart : public JoinFixture, public ::testing::WithParamInterface<BadPart> {};

TEST_P(BadLastPart, LeavesNothingHalfDoneAndARetryJoinsAll)
{
    const BadPart b = GetParam();
    std::string sfv;
    std::string whole;
    std::string mended;
    for (int i = 0; i < 3; ++i) {
        std::string bytes = SourceBytes(i, 90000 + std::size_t(i));
        const std::string name = "movie.mkv.00" + std::to_string(i + 1);
        sfv += name + " " + Crc32Hex(bytes) + "\n";
        whole += bytes;
        if (i == 2) {
            mended = bytes;
            bytes[bytes.size() / 2] ^= 1;
        }
        AddSource(dir / name, bytes);
    }
    const std::string sums = dir.Write("movie.mkv.sfv", sfv);
    const std::string out = dir / "movie.mkv";
    const std::string older = "an older movie.mkv, which stays";
    if (b.olderOutput)
        dir.Write("movie.mkv", older);
    panel.deleteTicked = b.deleting;
    NameOutput(out);
    const std::vector<std::string> listed = paths;

    joiner.Run();

    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kPartDiffers) + "\n" + listed[2] + "\n" + kNothingWritten
                                       + (b.deleting ? std::string("\n") + kNoneDeleted : "")});
    EXPECT_EQ(ReadFile(out), b.olderOutput ? std::optional(older) : std::nullopt);
    EXPECT_EQ(RowNames(), listed);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(ReadFile(listed[i]), contents[i]) << i;
    EXPECT_EQ(Strays(out), std::vector<std::string>{sums});

    std::ofstream(listed[2], std::ios::binary | std::ios::trunc) << mended;
    sink.messages.clear();
    joiner.Run();

    // Every part still listed, nothing seems missing from the run.
    EXPECT_TRUE(sink.questions.empty()) << sink.questions.front();
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPartsMatch) + "\nCRC32\n" + sums});
    EXPECT_EQ(ReadFile(out), whole);
    EXPECT_EQ(list.RowCount(), 0u);
    for (const std::string& part : listed)
        EXPECT_EQ(std::filesystem::exists(part), !b.deleting) << part;
}

INSTANTIATE_TEST_SUITE_P(Join, BadLastPart,
                         ::testing::Values(BadPart{"NewOutput", false, false},
                                           BadPart{"NewOutputDeleting", false, true},
                                           BadPart{"OlderOutputStays", true, false},
                                           BadPart{"OlderOutputStaysDeleting", true, true}),
                         [](const auto& info) { return info.param.what; });

// A part shorter than its .crc says, as a download cut off leaves it: the
// join refuses before its first step, naming the part, with nothing
// written and nothing deleted.
struct ShortPart {
    const char* what;
    int part;  // from 0
    bool deleting;
};

void PrintTo(const ShortPart& s, std::ostream* os) { *os << s.what; }

class PartShorterThanItsCrc : public JoinFixture, public ::testing::WithParamInterface<ShortPart> {};

TEST_P(PartShorterThanItsCrc, RefusedBeforeTheFirstByte)
{
    const ShortPart s = GetParam();
    for (int i = 0; i < 3; ++i) {
        std::string bytes = SourceBytes(i, 80000);
        const std::string name = "movie.mkv.00" + std::to_string(i + 1);
        if (i == s.part) {
            dir.Write(name + ".crc", "filename=" + name + "\nsize=" + std::to_string(bytes.size())
                                         + "\ncrc32=" + Crc32Hex(bytes) + "\n");
            bytes.pop_back();
        }
        AddSource(dir / name, bytes);
    }
    const std::string out = dir / "movie.mkv";
    panel.deleteTicked = s.deleting;
    NameOutput(out);
    const std::vector<std::string> listed = paths;
    bool written = false;
    panel.onBytesWritten = [&](std::int64_t) { written = true; };

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPartLengthDiffers) + "\n"
                                                      + listed[std::size_t(s.part)] + "\n" + kNothingWritten});
    EXPECT_EQ(std::count(panel.positions.begin(), panel.positions.end(), 1), 0) << "a step began";
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(RowNames(), listed);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(ReadFile(listed[i]), contents[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, PartShorterThanItsCrc,
                         ::testing::Values(ShortPart{"LastPart", 2, false}, ShortPart{"FirstPartDeleting", 0, true}),
                         [](const auto& info) { return info.param.what; });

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

// Another program flips a page of one part over and over, from the start of
// a given step of the join to its end, while the join copies and hashes.
// Whatever the timing, what the join says is true of the output: a match
// only where the output holds the checksummed bytes and nobody wrote the
// part during its copy, a mismatch only where it does not hold them; and
// nothing waiting for the whole's proof goes without it.
struct Race {
    const char* what;
    bool whole;  // a SHA256SUMS of the whole, else an SFV of the parts
    bool deleting;
    int raced;  // the part written, from 0
    int from;  // the step (from 1) whose start the writing begins at
};

void PrintTo(const Race& r, std::ostream* os) { *os << r.what; }

class RacingWriter : public JoinFixture, public ::testing::WithParamInterface<Race> {
protected:
    static constexpr int kParts = 3;
    static constexpr int kRuns = 3;
    // Large enough that a copy takes many of the writer's turns.
    static constexpr std::size_t kRacedBytes = std::size_t{16} << 20;

    std::size_t Size(int part) const { return part == GetParam().raced ? kRacedBytes : (std::size_t{1} << 20) + 7; }
};

TEST_P(RacingWriter, VerdictIsTrueOfTheOutput)
{
    const Race r = GetParam();
    std::string all;
    std::string sfv;
    std::vector<std::string> crcs;
    std::vector<std::string> names;
    for (int i = 0; i < kParts; ++i) {
        const std::string bytes = SourceBytes(i, Size(i));
        const std::string name = "video.ts.00" + std::to_string(i + 1);
        names.push_back(dir / name);
        crcs.push_back(Crc32Hex(bytes));
        sfv += name + " " + crcs.back() + "\n";
        all += bytes;
    }
    const std::string expected = OpenSslSha256(all);
    const std::string sums =
        r.whole ? dir.Write("SHA256SUMS", expected + "  video.ts\n") : dir.Write("video.ts.sfv", sfv);
    const std::string out = dir / "video.ts";
    const std::string raced = names[std::size_t(r.raced)];
    const std::int64_t page = std::int64_t(kRacedBytes / 2) & ~std::int64_t(PageFlipper::kPage - 1);

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove(out);
        // Each run starts from the parts as the checksums name them.
        for (int i = 0; i < kParts; ++i)
            std::ofstream(names[std::size_t(i)], std::ios::binary | std::ios::trunc) << SourceBytes(i, Size(i));
        for (const std::string& name : names)
            list.AddFile(name);
        panel.deleteTicked = r.deleting;
        NameOutput(out);
        sink.messages.clear();
        std::unique_ptr<PageFlipper> writer;
        OnPosition(r.from, [&] {
            writer = std::make_unique<PageFlipper>(raced, page);
            ASSERT_TRUE(writer->WaitForFirstWrite());
        });

        joiner.Run();
        writer.reset();
        panel.onPosition = nullptr;

        ASSERT_FALSE(sink.messages.empty());
        const std::string& told = sink.messages[0];
        const std::string first = told.substr(0, told.find('\n'));
        const std::optional<std::string> output = ReadFile(out);
        const bool writtenDuringItsCopy = r.from <= r.raced + 1;
        std::vector<bool> deleted;
        for (const std::string& name : names)
            deleted.push_back(!std::filesystem::exists(name));
        // What the window hears, which its notification tells: whether every
        // part went in, and why the checksums do not vouch for the output.
        ASSERT_FALSE(panel.endings.empty());
        const bool unvouched = first == kWholeDiffers || first == kSourcesRewritten;
        EXPECT_EQ(panel.endings.back(), std::make_pair(first != kPartDiffers, unvouched ? first : std::string()));
        if (r.whole) {
            const std::string real = OpenSslSha256OfFile(out).value_or("");
            if (first == kWholeMatches)
                EXPECT_EQ(real, expected);
            else if (first == kWholeDiffers)
                EXPECT_NE(real, expected);
            else if (first == kSourcesRewritten)
                EXPECT_EQ(told, std::string(kSourcesRewritten) + "\n" + raced
                                    + (r.deleting ? std::string("\n") + kNoneDeleted : ""));
            else
                ADD_FAILURE() << told;
            EXPECT_NE(first == kWholeMatches, writtenDuringItsCopy) << told;
            // Held for the whole's proof, a part goes only on a match of
            // the output's bytes, and never the one written meanwhile.
            for (int i = 0; i < kParts; ++i) {
                EXPECT_EQ(deleted[std::size_t(i)], r.deleting && first == kWholeMatches && i != r.raced) << i;
                EXPECT_TRUE(!deleted[std::size_t(i)] || real == expected) << i;
            }
        } else {
            // A part that does not match ends the join with nothing at the
            // output's name; every part in an output matches. Held for the
            // parts' proof, a part goes only once every part matched.
            if (first == kPartDiffers) {
                EXPECT_EQ(told, std::string(kPartDiffers) + "\n" + raced + "\n" + kNothingWritten
                                    + (r.deleting ? std::string("\n") + kNoneDeleted : ""));
                EXPECT_FALSE(output);
                EXPECT_EQ(RowNames(), names);
            } else {
                ASSERT_TRUE(output);
                ASSERT_EQ(output->size(), Size(0) + Size(1) + Size(2));
                std::size_t at = 0;
                for (int in = 0; in < kParts; at += Size(in), ++in)
                    EXPECT_EQ(Crc32Hex(output->substr(at, Size(in))), crcs[std::size_t(in)]) << in;
                if (first == kSourcesRewritten) {
                    EXPECT_EQ(told, std::string(kSourcesRewritten) + "\n" + raced
                                        + (r.deleting ? std::string("\n") + kNoneDeleted : ""));
                } else {
                    EXPECT_EQ(first, kPartsMatch);
                    EXPECT_FALSE(writtenDuringItsCopy);
                }
            }
            for (int i = 0; i < kParts; ++i)
                EXPECT_EQ(deleted[std::size_t(i)], r.deleting && first == kPartsMatch) << i;
        }
        while (list.RowCount() > 0)
            list.RemoveItem(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Join, RacingWriter,
                         ::testing::Values(Race{"WholeWrittenDuringItsCopy", true, false, 0, 1},
                                           Race{"WholeWrittenDuringItsCopyDeleting", true, true, 0, 1},
                                           Race{"WholeWrittenOnceCopied", true, true, 0, 2},
                                           Race{"PartWrittenDuringItsCopy", false, false, 1, 2},
                                           Race{"PartWrittenDuringItsCopyDeleting", false, true, 1, 2}),
                         [](const auto& info) { return info.param.what; });

// Another program writes the output itself. Once, the moment the join's
// last row leaves and before the verdict, within one tick of the clock of
// the join's own last write: the join cannot vouch for what it checked and
// says so. Or a page of the first part's bytes over and over, from the
// moment the output has its name (the second step with the whole's
// checksum, the first row's leaving with the parts') to the join's end: the
// join stops, or does not vouch; either way no match is said of bytes no
// longer there.
struct OutputWriter {
    const char* what;
    bool whole;  // a SHA256SUMS of the whole, else an SFV of the parts
    bool deleting;
    bool flipping;  // over and over from the second step, else once
};

void PrintTo(const OutputWriter& w, std::ostream* os) { *os << w.what; }

class RacingOutputWriter : public JoinFixture,
                           public core::SourceListObserver,
                           public ::testing::WithParamInterface<OutputWriter> {
protected:
    static constexpr int kParts = 3;
    static constexpr std::size_t kPart = (std::size_t{4} << 20) + 3;

    void RowsRemoved() override
    {
        if (list.RowCount() == kParts - 1 && onFirstRow)
            onFirstRow();
        if (list.RowCount() == 0 && onLastRow)
            onLastRow();
    }
    std::function<void()> onFirstRow;
    std::function<void()> onLastRow;
};

using core::kOutputRewritten;

TEST_P(RacingOutputWriter, NoMatchIsSaidOfBytesNoLongerThere)
{
    const OutputWriter w = GetParam();
    std::string all;
    std::string sfv;
    for (int i = 0; i < kParts; ++i) {
        const std::string bytes = SourceBytes(i, kPart);
        const std::string name = "clip.mp4.00" + std::to_string(i + 1);
        sfv += name + " " + Crc32Hex(bytes) + "\n";
        all += bytes;
        AddSource(dir / name, bytes);
    }
    w.whole ? dir.Write("SHA256SUMS", OpenSslSha256(all) + "  clip.mp4\n") : dir.Write("clip.mp4.sfv", sfv);
    const std::string out = dir / "clip.mp4";
    panel.deleteTicked = w.deleting;
    NameOutput(out);
    list.SetObserver(this);
    std::unique_ptr<PageFlipper> writer;
    const auto flip = [&] {
        writer = std::make_unique<PageFlipper>(out, std::int64_t(kPart / 2) & ~std::int64_t(PageFlipper::kPage - 1));
        ASSERT_TRUE(writer->WaitForFirstWrite());
    };
    if (w.flipping && w.whole) {
        OnPosition(2, flip);
    } else if (w.flipping) {
        onFirstRow = [&] {
            flip();
            onFirstRow = nullptr;
        };
    } else {
        onLastRow = [&] {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, "X", 1, 0), 1);
            ::close(fd);
            onLastRow = nullptr;
        };
    }

    joiner.Run();
    writer.reset();
    list.SetObserver(nullptr);

    ASSERT_FALSE(sink.messages.empty());
    const std::string& told = sink.messages[0];
    const std::string first = told.substr(0, told.find('\n'));
    EXPECT_NE(first, kWholeMatches) << told;
    EXPECT_NE(first, kPartsMatch) << told;
    ASSERT_FALSE(panel.endings.empty());
    if (!w.flipping) {
        EXPECT_EQ(told, std::string(kOutputRewritten) + "\n" + out);
        EXPECT_EQ(panel.endings.back(), std::make_pair(true, std::string(kOutputRewritten)));
    }
}

INSTANTIATE_TEST_SUITE_P(Join, RacingOutputWriter,
                         ::testing::Values(OutputWriter{"WholeWrittenOnce", true, false, false},
                                           OutputWriter{"WholeWrittenOnceDeleting", true, true, false},
                                           OutputWriter{"PartsWrittenOnce", false, false, false},
                                           OutputWriter{"PartsWrittenOnceDeleting", false, true, false},
                                           OutputWriter{"WholeFlipped", true, false, true},
                                           OutputWriter{"WholeFlippedDeleting", true, true, true},
                                           OutputWriter{"PartsFlippedDeleting", false, true, true}),
                         [](const auto& info) { return info.param.what; });

// Three parts of five joined after "はい" to the question about the others:
// the whole cannot match, and the message says that parts were missing,
// naming them, not that the joined bytes differ. The parts' own checksums,
// where there are some, name the last ones, which the folder cannot.
class JoinLackingParts : public JoinFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinLackingParts, WholeSaysPartsAreMissing)
{
    const bool partSums = GetParam();
    std::string all;
    std::string sfv;
    for (int i = 0; i < 5; ++i) {
        const std::string bytes = SourceBytes(i, 5000);
        const std::string name = "movie.mkv.00" + std::to_string(i + 1);
        all += bytes;
        sfv += name + " " + Crc32Hex(bytes) + "\n";
        if (i < 3)
            AddSource(dir / name, bytes);
        else if (i == 4 && !partSums)
            dir.Write(name, bytes);
    }
    const std::string sums = dir.Write("SHA256SUMS", Sha256Hex(all) + "  movie.mkv\n");
    if (partSums)
        dir.Write("movie.mkv.sfv", sfv);
    const std::string out = dir / "movie.mkv";
    NameOutput(out);
    const std::vector<std::string> missing =
        partSums ? std::vector<std::string>{dir / "movie.mkv.004", dir / "movie.mkv.005"}
                 : std::vector<std::string>{dir / "movie.mkv.004"};

    joiner.Run();

    EXPECT_EQ(sink.questions.size(), 1u);
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kWholeLacksParts) + "\n" + sums + "\n\n"
                                                      + Naming(kPartsNotListed, missing)});
    EXPECT_EQ(panel.endings, (std::vector<std::pair<bool, std::string>>{{true, kWholeLacksParts}}));
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(list.RowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Join, JoinLackingParts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NamedByThePartsChecksums" : "GapInTheFolder"; });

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

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPartsMatch) + "\nCRC32\n" + sums + "\n"
                                                      + kPartsUnchecked + "1" + kFilesCounted});
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(list.RowCount(), 0u);
}

// A checksum file that cannot be read is no proof, and the join says it
// went without it; the join itself is as without checksum files.
TEST_F(ChecksumFiles, UnreadableChecksumFileIsNamed)
{
    AddSources(2);
    const std::string junk = dir.Write("out.bin.sfv", std::string("\x7f"
                                                                  "ELF\x02\x01\x01\0\0\0binary",
                                                                  16));
    const std::string out = NameOutputDeleting(dir / "out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kChecksumFilesIgnored) + "\n" + junk});
    EXPECT_EQ(ReadFile(out), Joined(0, 2));
    EXPECT_EQ(list.RowCount(), 0u);
}

// Entries naming the parts through folders: one that leads to a part checks
// it, one that leads elsewhere by a part's name is named at the end, and
// that part is joined unchecked.
TEST_F(ChecksumFiles, EntriesThroughFoldersCheckTheFileTheyLeadTo)
{
    std::filesystem::create_directory(dir / "parts");
    AddSource(dir / "parts/s.001", SourceBytes(0, 5000));
    AddSource(dir / "parts/s.002", SourceBytes(1, 5000));
    const std::string moved = dir / "old/s.002";
    const std::string sums = dir.Write("parts/s.sfv", "../parts/s.001 " + Crc32Hex(contents[0]) + "\n" + moved + " "
                                                          + Crc32Hex(contents[1]) + "\n");
    const std::string out = dir / "out.bin";
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, (std::vector<std::string>{std::string(kPartsMatch) + "\nCRC32\n" + sums + "\n"
                                                           + kPartsUnchecked + "1" + kFilesCounted,
                                                       std::string(kChecksumsElsewhere) + "\n" + sums + ": " + moved}));
    EXPECT_EQ(ReadFile(out), Joined(0, 2));
    EXPECT_EQ(list.RowCount(), 0u);
}

// Every descriptor the process may have but `left`, taken until Release,
// which gives them back with the limit there was.
class DescriptorsTaken final {
public:
    DescriptorsTaken() = default;
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
    ~DescriptorsTaken() { Release(); }

    void AllBut(std::size_t left)
    {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before_), 0);
        // Few enough to take in a moment.
        rlimit lowered = before_;
        lowered.rlim_cur = std::min<rlim_t>(before_.rlim_cur, 1024);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        lowered_ = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
        // The lowest come free, as they were taken first.
        for (std::size_t i = 0; i < left && i < taken_.size(); ++i)
            ::close(taken_[i]);
        taken_.erase(taken_.begin(), taken_.begin() + std::ptrdiff_t(std::min(left, taken_.size())));
    }
    void Release()
    {
        for (const int fd : taken_)
            ::close(fd);
        taken_.clear();
        if (lowered_)
            ::setrlimit(RLIMIT_NOFILE, &before_);
        lowered_ = false;
    }

private:
    rlimit before_{};
    bool lowered_ = false;
    std::vector<int> taken_;
};

// However few descriptors are left when the second part's turn comes, a
// join that stops for it says why: whether the part could not be opened or
// the copy could not be read back for its checksum, through a descriptor
// of its own. More are left each time, until the join goes through; what
// is taken comes free as soon as the part's copy is under way.
TEST(ChecksumDescriptors, AJoinThatRunsOutSaysSo)
{
    const TempDir dir;
    // UndefinedBehaviorSanitizer checks a type through a pipe the first time
    // it meets it, which a process out of descriptors cannot make: the log's
    // types are met once before.
    platform::LogFailure(platform::LogConcern::Join, "a line logged before the descriptors run out", dir.path());
    std::vector<std::string> stops;
    bool complete = false;
    for (std::size_t left = 0; left < 16 && !complete; ++left) {
        const std::string folder = dir / std::to_string(left);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        RecordingSink sink;
        RecordingPanel panel;
        PlainEdit edit;
        core::SourceList list(sink, edit);
        core::Joiner joiner(list, sink, panel);
        std::string all;
        for (int i = 0; i < 2; ++i) {
            const std::string bytes = SourceBytes(i, 100000);
            all += bytes;
            const std::string part = folder + "/film.avi.00" + std::to_string(i + 1);
            std::ofstream(part, std::ios::binary) << bytes;
            list.AddFile(part);
        }
        std::ofstream(folder + "/SHA256SUMS") << Sha256Hex(all) + "  film.avi\n";
        const std::string out = folder + "/film.avi";
        list.Output().DialogClosed(out);
        DescriptorsTaken taken;
        panel.onPosition = [&taken, left](int position) {
            if (position == 2)
                taken.AllBut(left);
        };
        panel.onBytesWritten = [&taken](std::int64_t) { taken.Release(); };

        joiner.Run();
        taken.Release();

        ASSERT_EQ(panel.endings.size(), 1u);
        ASSERT_EQ(sink.messages.size(), 1u);
        complete = panel.endings[0].first;
        if (complete)
            continue;
        const std::string& message = sink.messages[0];
        const std::size_t cause = message.find('\n') + 1;
        EXPECT_EQ(message.substr(cause, message.find('\n', cause) - cause), Words(EMFILE)) << message;
        stops.push_back(message.substr(0, cause - 1));
    }
    EXPECT_TRUE(complete);
    // The last to stop could open the part, not read its copy back.
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front(), kOpenFailed);
    EXPECT_EQ(stops.back(), kAppendFailed);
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
