/*
 * Runs the real par2 program on random files in a temporary folder and holds our own PAR2 code to
 * what it finds. par2 creates the recovery files, and ReadPar2FilesIn and GroupPar2Sets turn them
 * into a set. The first test then feeds the described files to Par2FileCheck and has AssessPar2Set
 * weigh the verdicts, the second looks at the file verdicts alone, and the third only at the
 * packets and their set. A set must be created before anything is damaged, since it describes the
 * files as they were at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/par2/Par2FileCheck.h"
#include "platform/par2/Par2Files.h"
#include "platform/par2/Par2Recovery.h"
#include "platform/par2/Par2Sets.h"
#include "tests/support/Par2Tool.h"
#include "tests/support/TempDir.h"

namespace rennox::platform {
namespace {

using testing::Par2DamagedBlocks;
using testing::Par2Installed;
using testing::Par2Run;
using testing::RunIn;
using testing::TempDir;

constexpr std::uint64_t kSliceSize = 16384;
constexpr int kRecoverySlices = 10;

// Four files of 19, 13, 16 and 7 slices, the last of each part-filled but
// the second's: 55 slices, 10 recovery slices over five volumes.
struct SourceFile {
    const char* name;
    std::size_t length;
};
constexpr SourceFile kSources[] = {
    {"movie.mkv.001", 300000},
    {"movie.mkv.002", 13 * kSliceSize},
    {"movie.mkv.003", 250000},
    {"movie.mkv.004", 100123},
};

// Takes a number out of par2's output; `group` counts the pattern's brackets from 1, 0 being the
// whole match. No match gives nullopt, which is not the same as a printed 0. The group should
// match digits only, as stoull throws where it finds no number or one too large.
std::optional<std::uint64_t> Figure(const std::string& output, const std::regex& pattern, int group)
{
    std::smatch match;
    if (!std::regex_search(output, match, pattern))
        return std::nullopt;
    return std::stoull(match[group].str());
}

std::optional<std::uint64_t> Par2RecoveryBlocks(const std::string& output)
{
    static const std::regex pattern("You have ([0-9]+) recovery blocks? available");
    return Figure(output, pattern, 1);
}

// Our verdict on the folder's one set: its files found by name and fed in
// pieces of an odd size, then weighed.
Par2Assessment OurVerdict(const TempDir& dir, const Par2Set& set)
{
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        present.push_back(entry.path().filename().string());
    // One entry per described file, in the order of set.files; a file that no name matches gets an
    // empty one, which is how a missing file reaches AssessPar2Set.
    std::vector<std::optional<Par2FileVerdict>> verdicts;
    for (const Par2DescribedFile& file : set.files) {
        std::optional<Par2FileVerdict> verdict;
        for (const std::string& name : present) {
            if (!Par2NameMatches(file, name))
                continue;
            std::ifstream in(dir / name, std::ios::binary);
            Par2FileCheck check(file, set.sliceSize);
            std::vector<char> buffer(7777);
            // A short last read fails the stream, yet gcount still holds its bytes, so they are
            // fed too; the read after it gets nothing and ends the loop. With pieces of 7777 the
            // first slice of 16384 ends 830 bytes into the third piece, so pieces straddle slices.
            while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
                EXPECT_TRUE(check.Add(buffer.data(), std::size_t(in.gcount())));
            verdict = check.Finish();
        }
        verdicts.push_back(std::move(verdict));
    }
    return AssessPar2Set(set, verdicts);
}

void Overwrite(const TempDir& dir, const std::string& name, std::uint64_t offset, const std::string& bytes)
{
    // Opened for reading as well: with out alone the file would be truncated, and far more than
    // the chosen bytes would be lost.
    std::fstream file(dir / name, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

void FlipByte(const TempDir& dir, const std::string& name, std::uint64_t offset)
{
    std::fstream file(dir / name, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(std::streamoff(offset));
    char byte = 0;
    file.get(byte);
    // A stream must be repositioned between reading and writing, and get has moved on by one:
    // without this the byte after would be hit.
    file.seekp(std::streamoff(offset));
    // XOR with a value other than 0 changes the byte whatever it was; flipping the same offset
    // twice would restore it.
    file.put(char(byte ^ 0x5a));
}

std::string FirstVolume(const TempDir& dir)
{
    std::vector<std::string> volumes;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".vol") != std::string::npos)
            volumes.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting keeps the choice the same from run to run.
    std::sort(volumes.begin(), volumes.end());
    return volumes.empty() ? std::string() : volumes.front();
}

// Each case damages a fresh set; par2 verify's exit code (0 whole, 1
// repairable, 2 not) must be our outcome, and the slices its output counts
// as damaged or missing our count. The damage each case does is known too,
// and checked against both.
TEST(Par2Verify, VerdictsAgreeWithPar2)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        std::uint64_t damagedSlices;
        Par2Outcome outcome;
    };
    // An offset divided by 16384 gives the slice hit, counted from 0: 40000 falls in slice 2, and
    // 100122, the last byte of movie.mkv.004, in slice 6. Cut to 100000 bytes, movie.mkv.003 keeps
    // slices 0 to 5 and loses 6 to 15, ten in all, just what the recovery slices cover. Appended
    // bytes damage no slice, but the file is no longer the one described, so it counts as
    // Repairable with 0 slices damaged.
    const Case cases[] = {
        {"nothing damaged", [](const TempDir&) {}, 0, Par2Outcome::Intact},
        {"one byte changed", [](const TempDir& dir) { FlipByte(dir, "movie.mkv.001", 40000); }, 1,
         Par2Outcome::Repairable},
        {"a slice zeroed",
         [](const TempDir& dir) { Overwrite(dir, "movie.mkv.003", 3 * kSliceSize, std::string(kSliceSize, '\0')); }, 1,
         Par2Outcome::Repairable},
        {"the last, part-filled slice changed", [](const TempDir& dir) { FlipByte(dir, "movie.mkv.004", 100122); }, 1,
         Par2Outcome::Repairable},
        {"a file missing", [](const TempDir& dir) { std::filesystem::remove(dir / "movie.mkv.004"); }, 7,
         Par2Outcome::Repairable},
        {"two files damaged",
         [](const TempDir& dir) {
             FlipByte(dir, "movie.mkv.001", 0);
             FlipByte(dir, "movie.mkv.002", 5 * kSliceSize + 17);
             FlipByte(dir, "movie.mkv.002", 9 * kSliceSize);
         },
         3, Par2Outcome::Repairable},
        {"more damage than recovery covers",
         [](const TempDir& dir) {
             // The 19 slices gone with this file and the one changed below make 20, against 10
             // recovery slices.
             std::filesystem::remove(dir / "movie.mkv.001");
             FlipByte(dir, "movie.mkv.003", 1);
         },
         20, Par2Outcome::NotRepairable},
        {"bytes flipped in the index file",
         [](const TempDir& dir) {
             // Changes 21 bytes, at 0, 97, 194 and so on up to 1940. The volumes repeat the
             // packets that describe the set, so it must still be found from them.
             for (std::uint64_t at = 0; at < 2000; at += 97)
                 FlipByte(dir, "movie.mkv.par2", at);
             FlipByte(dir, "movie.mkv.002", 100);
         },
         1, Par2Outcome::Repairable},
        {"a file cut short mid-slice",
         [](const TempDir& dir) { std::filesystem::resize_file(dir / "movie.mkv.003", 100000); }, 10,
         Par2Outcome::Repairable},
        {"bytes appended to a file",
         [](const TempDir& dir) { std::ofstream(dir / "movie.mkv.004", std::ios::binary | std::ios::app) << "more"; },
         0, Par2Outcome::Repairable},
        {"a volume missing",
         [](const TempDir& dir) {
             std::filesystem::remove(dir / FirstVolume(dir));
             FlipByte(dir, "movie.mkv.003", 200000);
         },
         1, Par2Outcome::Repairable},
    };
    // A constant seed lets a failure be repeated with the same bytes; one generator across the
    // cases gives each its own files.
    std::mt19937_64 random(20261218);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        std::string names;
        for (const SourceFile& source : kSources) {
            std::string bytes(source.length, '\0');
            for (char& byte : bytes)
                byte = char(random());
            dir.Write(source.name, bytes);
            names += std::string(" ") + source.name;
        }
        const Par2Run created =
            RunIn(dir.path(), "par2 create -q -q -s" + std::to_string(kSliceSize) + " -c"
                                  + std::to_string(kRecoverySlices) + " -n5 movie.mkv.par2" + names);
        ASSERT_EQ(created.exitCode, 0) << created.output;
        c.damage(dir);

        // Verifies without repairing, so OurVerdict meets the same damage as par2 did.
        const Par2Run verified = RunIn(dir.path(), "par2 verify movie.mkv.par2");
        const Par2Sets sets = GroupPar2Sets(ReadPar2FilesIn(dir.path(), 64, std::uint64_t(1) << 30));
        ASSERT_EQ(sets.usable.size(), 1u) << "sets unusable: " << sets.unusable.size() << ", the first for "
                                          << (sets.unusable.empty() ? -1 : int(sets.unusable[0].fault));
        const std::optional<Par2Assessment> ours = OurVerdict(dir, sets.usable[0]);
        // Rests on Intact, Repairable and NotRepairable having the values 0, 1 and 2: renumbering
        // the enumerators would break this comparison.
        EXPECT_EQ(int(ours->outcome), verified.exitCode) << verified.output;
        EXPECT_EQ(ours->outcome, c.outcome);
        EXPECT_EQ(ours->damagedSlices, c.damagedSlices);
        // Where no count is found in par2's output, ours must be 0.
        EXPECT_EQ(ours->damagedSlices, Par2DamagedBlocks(verified.output).value_or(0)) << verified.output;
        if (const std::optional<std::uint64_t> recovery = Par2RecoveryBlocks(verified.output)) {
            EXPECT_EQ(ours->recoverySlices, *recovery) << verified.output;
        }
    }
}

// One file of four whole slices and a fifth of 1,000 bytes, checked as its
// bytes arrive in pieces of every size around a slice's: the slices found
// damaged, those the bytes stop short of among them, are the same whatever
// the pieces, and whether slices are checked by MD5 and CRC32 or by CRC32
// alone.
TEST(Par2Verify, PiecesOfAnySizeGiveTheSameSlices)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    const TempDir dir;
    std::string original(4 * kSliceSize + 1000, '\0');
    std::mt19937_64 random(7);
    for (char& byte : original)
        byte = char(random());
    dir.Write("movie.mkv", original);
    const Par2Run created = RunIn(dir.path(), "par2 create -q -q -s" + std::to_string(kSliceSize) + " -c1 movie.mkv");
    ASSERT_EQ(created.exitCode, 0) << created.output;
    const Par2Sets sets = GroupPar2Sets(ReadPar2FilesIn(dir.path(), 8, std::uint64_t(1) << 30));
    ASSERT_EQ(sets.usable.size(), 1u);
    const Par2Set& set = sets.usable[0];
    ASSERT_EQ(set.files.size(), 1u);
    ASSERT_EQ(set.files[0].slices.size(), 5u);

    struct Case {
        const char* what;
        std::string bytes;
        bool lengthMatches;
        bool md5Matches;
        std::vector<std::uint64_t> damaged;
    };
    std::string lastSliceChanged = original;
    lastSliceChanged[4 * kSliceSize + 999] ^= 1;
    std::string firstAndFourthChanged = original;
    firstAndFourthChanged[0] ^= 1;
    firstAndFourthChanged[3 * kSliceSize + 5] ^= 1;
    // At 40000 bytes slices 0 and 1 are whole and slice 2 stops after 7232 bytes, so it is damaged
    // along with the two never reached. PAR2 checksums a short last slice as if filled up with
    // zeros: a hundred zeros appended leave slice 4 matching, and only the length and the MD5 of
    // the whole file give them away.
    const Case cases[] = {
        {"whole", original, true, true, {}},
        {"the last, padded slice changed", lastSliceChanged, true, false, {4}},
        {"two slices changed", firstAndFourthChanged, true, false, {0, 3}},
        {"cut short mid-slice", original.substr(0, 40000), false, false, {2, 3, 4}},
        {"cut short at a slice's end", original.substr(0, 2 * kSliceSize), false, false, {2, 3, 4}},
        {"nothing given", "", false, false, {0, 1, 2, 3, 4}},
        {"zeros appended, as the padding is", original + std::string(100, '\0'), false, false, {}},
    };
    for (const Case& c : cases) {
        // Pieces one byte short of a slice fall behind its boundaries, those one byte longer run
        // ahead, and 1 MiB takes all 66536 bytes in one call.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(kSliceSize - 1),
                                        std::size_t(kSliceSize), std::size_t(kSliceSize + 1), std::size_t(1) << 20}) {
            for (const Par2SliceCheck sliceCheck : {Par2SliceCheck::Md5AndCrc32, Par2SliceCheck::Crc32}) {
                SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece)
                             + (sliceCheck == Par2SliceCheck::Crc32 ? ", CRC32 alone" : ""));
                Par2FileCheck check(set.files[0], set.sliceSize, sliceCheck);
                // Not entered for the case without bytes, so Finish alone must report the slices
                // nothing reached.
                for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                    ASSERT_TRUE(check.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at)));
                const Par2FileVerdict verdict = check.Finish();
                EXPECT_EQ(verdict.lengthMatches, c.lengthMatches);
                EXPECT_EQ(verdict.md5Matches, c.md5Matches);
                EXPECT_EQ(verdict.damagedSlices, c.damaged);
            }
        }
    }
}

// A volume of a hundred recovery slices of 64 KiB is read for their
// headers, not for the data after each: the whole set is found within a
// budget of a third of the volume's size, every recovery slice counted.
TEST(Par2Verify, AVolumesRecoveryDataIsPassedOverWithinTheBudget)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    constexpr std::uint64_t kLargeSlice = 65536;
    const TempDir dir;
    std::mt19937_64 random(11);
    std::string bytes(100 * kLargeSlice, '\0');
    for (char& byte : bytes)
        byte = char(random());
    dir.Write("movie.mkv", bytes);
    const Par2Run created =
        RunIn(dir.path(), "par2 create -q -q -s" + std::to_string(kLargeSlice) + " -c100 -n1 movie.mkv.par2 movie.mkv");
    ASSERT_EQ(created.exitCode, 0) << created.output;
    std::uint64_t volumes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".vol") != std::string::npos)
            volumes += entry.file_size();
    // Makes sure the volume really holds its 6553600 bytes of recovery data, or the budget below
    // would prove nothing.
    ASSERT_GT(volumes, 100 * kLargeSlice);
    // Room for the whole index file but only a third of the volume, so reading the data behind the
    // headers would overrun it.
    const std::uint64_t budget = std::filesystem::file_size(dir / "movie.mkv.par2") + volumes / 3;
    const Par2Packets packets = ReadPar2FilesIn(dir.path(), 8, budget);
    EXPECT_FALSE(packets.incomplete);
    const Par2Sets sets = GroupPar2Sets(packets);
    ASSERT_EQ(sets.usable.size(), 1u);
    EXPECT_EQ(sets.usable[0].recoveryExponents.size(), 100u);
}

}  // namespace
}  // namespace rennox::platform
