// Joins of split parts that PAR 2.0 files beside them describe, made by
// Debian's par2: a set of the parts, of the whole, or both; parts damaged
// after the sets were made; sets that contradict each other or describe
// other files; a part and the PAR 2.0 files written by another program
// while the join runs. Whatever is said is checked against the output on
// disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/core/join/JoinFixture.h"
#include "tests/platform/par2/Par2PacketBuilder.h"
#include "tests/support/PageFlipper.h"
#include "tests/support/Par2Tool.h"

namespace rennox::testing {
namespace {

using core::kFilesCounted;
using core::kNoneDeleted;
using core::kNothingWritten;
using core::kPar2NotRebuildable;
using core::kPar2PartDiffers;
using core::kPar2PartsMatch;
using core::kPar2PartsRecreated;
using core::kPar2PartsRepaired;
using core::kPar2Rebuildable;
using core::kPar2Rebuilt;
using core::kPar2RecoveryPresent;
using core::kPar2SlicesCounted;
using core::kPar2SlicesDamaged;
using core::kPar2SlicesLacking;
using core::kPar2SlicesRebuilt;
using core::kPar2WholeDiffers;
using core::kPar2WholeMatches;
using core::kPartsNotListed;
using core::kPartsUnchecked;
using core::kSourcesRewritten;

constexpr std::size_t kSlice = 4096;
constexpr int kRecoverySlices = 8;

std::string Damage(std::uint64_t damaged, std::uint64_t recovery)
{
    std::string line = std::string(kPar2SlicesDamaged) + std::to_string(damaged) + kPar2RecoveryPresent
                       + std::to_string(recovery) + kPar2SlicesCounted + "\n";
    if (damaged <= recovery)
        return line + kPar2Rebuildable;
    return line + kPar2NotRebuildable + std::to_string(damaged - recovery) + kPar2SlicesLacking;
}

// The slices a message says are damaged.
std::optional<std::uint64_t> DamagedSlicesSaid(const std::string& message)
{
    const std::size_t at = message.find(kPar2SlicesDamaged);
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoull(message.substr(at + std::string_view(kPar2SlicesDamaged).size()));
}

class Par2Join : public JoinFixture {
protected:
    static constexpr int kParts = 4;

    void SetUp() override
    {
        if (!Par2Installed())
            GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    }

    // Parts movie.mkv.001… of 70,000 bytes and more, each about 17 slices.
    void WriteParts(std::size_t size = 70000)
    {
        // Bytes without the repeats of SourceBytes, in which par2 finds
        // slices in the wrong places and counts more damage than there is.
        std::mt19937_64 random(20261218);
        for (int i = 0; i < kParts; ++i) {
            std::string bytes(size + std::size_t(i) * 333, '\0');
            for (char& byte : bytes)
                byte = char(random());
            original.push_back(std::move(bytes));
            names.push_back(dir / ("movie.mkv.00" + std::to_string(i + 1)));
            std::ofstream(names.back(), std::ios::binary) << original.back();
        }
    }
    // A set named `base`.par2 of the parts, or of the whole, made from a
    // movie.mkv that is gone again before the join.
    void MakeSet(const std::string& base, bool whole, std::size_t slice = kSlice, int recovery = kRecoverySlices)
    {
        std::string files;
        if (whole) {
            std::string all;
            for (const std::string& bytes : original)
                all += bytes;
            dir.Write("movie.mkv", all);
            files = " movie.mkv";
        } else {
            for (int i = 0; i < kParts; ++i)
                files += " movie.mkv.00" + std::to_string(i + 1);
        }
        const Par2Run created = RunIn(dir.path(), "par2 create -q -q -s" + std::to_string(slice) + " -c"
                                                      + std::to_string(recovery) + " " + base + ".par2" + files);
        ASSERT_EQ(created.exitCode, 0) << created.output;
        if (whole)
            std::filesystem::remove(dir / "movie.mkv");
    }
    void AddParts()
    {
        for (const std::string& name : names)
            AddSource(name, *ReadFile(name));
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& bytes : original)
            all += bytes;
        return all;
    }

    std::vector<std::string> original;
    std::vector<std::string> names;
};

void Overwrite(const std::string& path, std::size_t at, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(at));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

void FlipByte(const std::string& path, std::size_t at)
{
    std::string byte = ReadFile(path)->substr(at, 1);
    byte[0] ^= 0x20;
    Overwrite(path, at, byte);
}

// Which sets lie beside the parts, what became of the parts after they were
// made, and what the join must then say and do.
struct Described {
    const char* what;
    bool partsSet;  // parts.par2, over the four parts
    bool wholeSet;  // movie.mkv.par2, over the whole
    bool deleting;
    // Damages the parts' files, given their paths.
    std::function<void(const std::vector<std::string>&)> damage;
    // The message, given the parts' paths and the folder's path with a
    // slash.
    std::function<std::string(const std::vector<std::string>&, const std::string&)> message;
    bool outputKept;  // else nothing is at the output's name
    bool sourcesDeleted;
    std::string unvouched;
    // The part rebuilt from the recovery data: the output then holds the
    // original bytes, and its file stays.
    int rebuiltPart = -1;
};

// What heads the message of a join the recovery data mended.
std::string RebuiltHead(std::uint64_t slices, const std::string& repaired, const std::string& recreated = {})
{
    std::string head =
        std::string(kPar2Rebuilt) + "\n" + kPar2SlicesRebuilt + std::to_string(slices) + kPar2SlicesCounted;
    if (!repaired.empty())
        head += "\n\n" + std::string(kPar2PartsRepaired) + "\n" + repaired;
    if (!recreated.empty())
        head += "\n\n" + std::string(kPar2PartsRecreated) + "\n" + recreated;
    return head + "\n\n";
}

void PrintTo(const Described& d, std::ostream* os) { *os << d.what; }

class Par2Verdicts : public Par2Join, public ::testing::WithParamInterface<Described> {};

TEST_P(Par2Verdicts, OutputRowsFilesAndMessage)
{
    const Described d = GetParam();
    WriteParts();
    if (d.partsSet)
        MakeSet("parts", false);
    if (d.wholeSet)
        MakeSet("movie.mkv", true);
    if (HasFatalFailure())
        return;
    d.damage(names);
    AddParts();
    const std::string out = dir / "movie.mkv";
    panel.deleteTicked = d.deleting;
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{d.message(names, dir.path() + "/")});
    EXPECT_EQ(panel.endings, (std::vector<std::pair<bool, std::string>>{{d.outputKept, d.unvouched}}));
    EXPECT_EQ(panel.rebuiltSaid, std::vector<std::string>{d.rebuiltPart >= 0 ? kPar2Rebuilt : ""});
    std::string joined;
    for (int i = 0; i < kParts; ++i)
        joined += contents[std::size_t(i)];
    EXPECT_EQ(ReadFile(out), !d.outputKept ? std::nullopt : d.rebuiltPart >= 0 ? std::optional(All()) : joined);
    for (int i = 0; i < kParts; ++i) {
        EXPECT_EQ(ReadFile(names[std::size_t(i)]),
                  d.sourcesDeleted && i != d.rebuiltPart ? std::nullopt : std::optional(contents[std::size_t(i)]))
            << i;
    }
    EXPECT_EQ(RowNames().size(), d.outputKept ? 0u : std::size_t(kParts));
    // The recovery files are read, never written.
    for (const std::string& stray : Strays(out))
        EXPECT_TRUE(stray.ends_with(".par2")) << stray;

    // par2 agrees on the files the message speaks of, where they are still
    // there: whole, or how many slices are damaged and whether it can
    // rebuild them.
    const std::string told = sink.messages.empty() ? std::string() : sink.messages[0] + "\n";
    const std::size_t named = told.find(".par2\n");
    if (named == std::string::npos || (d.sourcesDeleted && !d.wholeSet))
        return;
    const std::size_t lineStart = told.rfind('\n', named) + 1;
    const std::string set = told.substr(lineStart, named + 5 - lineStart);
    const Par2Run verified = RunIn(dir.path(), "par2 verify '" + set + "'");
    const std::optional<std::uint64_t> damaged = DamagedSlicesSaid(told);
    EXPECT_EQ(verified.exitCode, !damaged ? 0 : *damaged <= kRecoverySlices ? 1 : 2) << verified.output;
    EXPECT_EQ(Par2DamagedBlocks(verified.output), damaged) << verified.output;
}

const auto kUntouched = [](const std::vector<std::string>&) {};
// One byte of the third part.
const auto kThirdFlipped = [](const std::vector<std::string>& parts) { FlipByte(parts[2], 30000); };
// Twelve slices of the second, more than the eight recovery slices.
const auto kSecondZeroed = [](const std::vector<std::string>& parts) {
    Overwrite(parts[1], 0, std::string(12 * kSlice, '\0'));
};

INSTANTIATE_TEST_SUITE_P(
    Join, Par2Verdicts,
    ::testing::Values(Described{"PartsMatch", true, false, false, kUntouched,
                                [](const auto&, const std::string& folder) {
                                    return std::string(kPar2PartsMatch) + "\n" + folder + "parts.par2";
                                },
                                true, false, ""},
                      Described{"PartsMatchEachDeleted", true, false, true, kUntouched,
                                [](const auto&, const std::string& folder) {
                                    return std::string(kPar2PartsMatch) + "\n" + folder + "parts.par2";
                                },
                                true, true, ""},
                      // The part's damaged slice is rebuilt into the output,
                      // and its file stays as it was while the others go.
                      Described{"ThirdPartRebuiltKeptOthersDeleted", true, false, true, kThirdFlipped,
                                [](const auto& parts, const std::string& folder) {
                                    return RebuiltHead(1, parts[2]) + kPar2PartsMatch + "\n" + folder + "parts.par2";
                                },
                                true, true, "", 2},
                      Described{"SecondPartBeyondRepair", true, false, false, kSecondZeroed,
                                [](const auto& parts, const std::string& folder) {
                                    return std::string(kPar2PartDiffers) + "\n" + parts[1] + "\n"
                                           + Damage(12, kRecoverySlices) + "\n" + folder + "parts.par2\n"
                                           + kNothingWritten;
                                },
                                false, false, ""},
                      Described{"WholeMatchesThenDeletes", false, true, true, kUntouched,
                                [](const auto&, const std::string& folder) {
                                    return std::string(kPar2WholeMatches) + "\n" + folder + "movie.mkv.par2";
                                },
                                true, true, ""},
                      Described{"WholeRebuiltThirdKeptOthersDeleted", false, true, true, kThirdFlipped,
                                [](const auto& parts, const std::string& folder) {
                                    return RebuiltHead(1, parts[2]) + kPar2WholeMatches + "\n" + folder
                                           + "movie.mkv.par2";
                                },
                                true, true, "", 2},
                      Described{"WholeBeyondRepair", false, true, false, kSecondZeroed,
                                [](const auto&, const std::string& folder) {
                                    // The stretch zeroed crosses a slice's bound of the whole.
                                    return std::string(kPar2WholeDiffers) + "\n" + Damage(13, kRecoverySlices) + "\n"
                                           + folder + "movie.mkv.par2";
                                },
                                true, false, kPar2WholeDiffers},
                      // The whole's proof is the one told, as with checksum files.
                      Described{"BothSetsMatchThenDelete", true, true, true, kUntouched,
                                [](const auto&, const std::string& folder) {
                                    return std::string(kPar2WholeMatches) + "\n" + folder + "movie.mkv.par2";
                                },
                                true, true, ""},
                      // The parts' set rebuilds; the whole's then reads the
                      // output again, and is the proof told.
                      Described{"BothSetsPartRebuilt", true, true, true, kThirdFlipped,
                                [](const auto& parts, const std::string& folder) {
                                    return RebuiltHead(1, parts[2]) + kPar2WholeMatches + "\n" + folder
                                           + "movie.mkv.par2";
                                },
                                true, true, "", 2}),
    [](const auto& info) { return info.param.what; });

// A set of other files says nothing of the join; two sets that describe one
// part differently leave that part unchecked, whichever is right, and the
// others checked.
TEST_F(Par2Join, OtherFilesAreSilentAndContradictionsUnused)
{
    WriteParts();
    dir.Write("other.bin", SourceBytes(9, 50000));
    ASSERT_EQ(RunIn(dir.path(), "par2 create -q -q -s4096 -c2 other.par2 other.bin").exitCode, 0);
    AddParts();
    const std::string out = dir / "movie.mkv";
    NameOutput(out);
    joiner.Run();
    EXPECT_EQ(sink.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(out), All());

    std::filesystem::remove(out);
    while (list.RowCount() > 0)
        list.RemoveItem(0);
    sink.messages.clear();
    MakeSet("parts", false);
    // Another movie.mkv.001, described in a folder of its own, its set then
    // put beside the parts.
    const std::string elsewhere = dir / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::ofstream(elsewhere + "/movie.mkv.001", std::ios::binary) << SourceBytes(7, 70000);
    ASSERT_EQ(RunIn(elsewhere, "par2 create -q -q -s4096 -c2 first.par2 movie.mkv.001").exitCode, 0);
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
        if (entry.path().extension() == ".par2")
            std::filesystem::rename(entry.path(), dir / entry.path().filename().string());
    contents.clear();
    paths.clear();
    AddParts();
    NameOutput(out);
    joiner.Run();
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPar2PartsMatch) + "\n" + (dir / "parts.par2") + "\n"
                                                      + kPartsUnchecked + "1" + kFilesCounted});
    EXPECT_EQ(ReadFile(out), All());
}

// The last part never arrived, which numbers alone cannot show: the parts
// joined match, and the message names the one the set describes besides.
TEST_F(Par2Join, APartTheSetNamesThatWasNotJoinedIsNamed)
{
    WriteParts();
    MakeSet("parts", false);
    if (HasFatalFailure())
        return;
    std::filesystem::remove(names.back());
    names.pop_back();
    original.pop_back();
    AddParts();
    const std::string out = dir / "movie.mkv";
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kPar2PartsMatch) + "\n" + (dir / "parts.par2")
                                                      + "\n\n" + kPartsNotListed + "\n" + (dir / "movie.mkv.004")});
    EXPECT_EQ(ReadFile(out), All());
}

// A part that never arrived, rebuilt into the output at its place where the
// user says so: its length from the parts' set, or for the whole's, from the
// whole's length. The question names it; nothing is made at its own name.
struct Recreated {
    const char* what;
    bool partsSet;  // else the whole's
    std::size_t missing;
    bool deleting;
};

void PrintTo(const Recreated& r, std::ostream* os) { *os << r.what; }

class Par2Recreate : public Par2Join, public ::testing::WithParamInterface<Recreated> {
protected:
    static constexpr int kPlenty = 40;

    // The parts but the missing one, in the list; the set beside them.
    void Prepare(const Recreated& r, int recovery = kPlenty)
    {
        WriteParts();
        MakeSet(r.partsSet ? "parts" : "movie.mkv", !r.partsSet, kSlice, recovery);
        if (HasFatalFailure())
            return;
        std::filesystem::remove(names[r.missing]);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != r.missing)
                AddSource(names[i], original[i]);
        }
        panel.deleteTicked = r.deleting;
        NameOutput(dir / "movie.mkv");
    }
};

TEST_P(Par2Recreate, RebuiltAtItsPlaceOnYes)
{
    const Recreated r = GetParam();
    Prepare(r);
    if (HasFatalFailure())
        return;
    const std::string out = dir / "movie.mkv";

    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{std::string(core::kOrderDoubted) + "\n" + core::kPar2CanRecreate
                                                       + "\n" + names[r.missing] + "\n" + core::kRecreateAndJoin});
    // The whole's set counts the slices the missing stretch crosses.
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < r.missing; ++i)
        at += original[i].size();
    const std::uint64_t length = original[r.missing].size();
    const std::uint64_t slices =
        r.partsSet ? (length + kSlice - 1) / kSlice : (at + length - 1) / kSlice - at / kSlice + 1;
    const std::string proof = r.partsSet ? std::string(kPar2PartsMatch) + "\n" + (dir / "parts.par2")
                                         : std::string(kPar2WholeMatches) + "\n" + (dir / "movie.mkv.par2");
    EXPECT_EQ(sink.messages, std::vector<std::string>{RebuiltHead(slices, "", names[r.missing]) + proof});
    EXPECT_EQ(ReadFile(out), All());
    EXPECT_EQ(panel.rebuiltSaid, std::vector<std::string>{kPar2Rebuilt});
    EXPECT_EQ(panel.rebuildingParts, "movie.mkv.00" + std::to_string(r.missing + 1));
    ASSERT_FALSE(panel.rebuildingHundredths.empty());
    EXPECT_TRUE(std::is_sorted(panel.rebuildingHundredths.begin(), panel.rebuildingHundredths.end()));
    EXPECT_EQ(panel.rebuildingHundredths.back(), 100);
    EXPECT_TRUE(RowNames().empty());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::filesystem::exists(names[i]), i != r.missing && !r.deleting) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, Par2Recreate,
                         ::testing::Values(Recreated{"SecondByThePartsDeleting", true, 1, true},
                                           Recreated{"FirstByTheParts", true, 0, false},
                                           // Numbers alone cannot show it; the set does.
                                           Recreated{"LastByTheParts", true, 3, false},
                                           Recreated{"SecondByTheWholeDeleting", false, 1, true},
                                           Recreated{"FirstByTheWhole", false, 0, false}),
                         [](const auto& info) { return info.param.what; });

// "いいえ" leaves everything as it was; so does a question that could not
// offer the rebuild, which says why.
struct NotRecreated {
    const char* what;
    bool partsSet;  // else the whole's
    std::vector<std::size_t> missing;
    int recovery;
    std::string reason;  // empty for an offer declined
};

void PrintTo(const NotRecreated& n, std::ostream* os) { *os << n.what; }

class Par2NotRecreated : public Par2Join, public ::testing::WithParamInterface<NotRecreated> {};

TEST_P(Par2NotRecreated, NothingWritten)
{
    const NotRecreated n = GetParam();
    WriteParts();
    MakeSet(n.partsSet ? "parts" : "movie.mkv", !n.partsSet, kSlice, n.recovery);
    if (HasFatalFailure())
        return;
    const auto missing = [&n](std::size_t i) {
        return std::find(n.missing.begin(), n.missing.end(), i) != n.missing.end();
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (missing(i))
            std::filesystem::remove(names[i]);
        else
            AddSource(names[i], original[i]);
    }
    panel.deleteTicked = true;
    NameOutput(dir / "movie.mkv");
    sink.answer = false;

    joiner.Run();

    ASSERT_EQ(sink.questions.size(), 1u);
    const std::string& question = sink.questions[0];
    if (n.reason.empty()) {
        EXPECT_TRUE(question.ends_with(core::kRecreateAndJoin)) << question;
    } else {
        EXPECT_TRUE(question.starts_with(core::kOrderDoubted)) << question;
        EXPECT_TRUE(question.ends_with("\n" + n.reason + "\n" + core::kJoinAnyway)) << question;
    }
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.mkv"));
    EXPECT_EQ(RowNames().size(), names.size() - n.missing.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(names[i]).has_value(), !missing(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, Par2NotRecreated,
                         ::testing::Values(NotRecreated{"Declined", true, {1}, 40, ""},
                                           NotRecreated{"TooFewRecoverySlices",
                                                        true,
                                                        {1},
                                                        8,
                                                        std::string(core::kPar2CannotRecreate) + "\n"
                                                            + core::kPar2SlicesMissing + "18" + kPar2RecoveryPresent
                                                            + "8" + kPar2SlicesCounted + "\n" + kPar2NotRebuildable
                                                            + "10" + kPar2SlicesLacking},
                                           // Parts of unlike lengths: where two stretches lie, the
                                           // whole's length cannot tell.
                                           NotRecreated{"LengthsUnknown", false, {1, 2}, 40, core::kPar2LengthUnknown}),
                         [](const auto& info) { return info.param.what; });

// A missing part its set describes outside the recovery set, which no
// recovery data covers: the question offers nothing it cannot do.
TEST_F(Par2Join, APartOutsideTheRecoverySetIsNotOffered)
{
    WriteParts();
    std::vector<DescribedFile> described;
    std::vector<Md5> ids;
    for (const std::size_t part : {0, 1}) {
        const std::string& bytes = original[part];
        described.push_back({"movie.mkv.00" + std::to_string(part + 1), Bytes(Md5Of(bytes)),
                             Bytes(Md5Of(std::string_view(bytes).substr(0, 16384))), bytes.size()});
        ids.push_back(FileIdOf(described.back()));
    }
    const std::string body = MainBody(kSlice, {}, ids);
    const Md5 setId = Md5Of(body);
    std::string packets = Packet(setId, kMainType, body);
    for (const DescribedFile& file : described)
        packets += DescriptionPacket(setId, file);
    std::ofstream(dir / "outside.par2", std::ios::binary) << packets;
    std::filesystem::remove(names[1]);
    for (const std::size_t part : {0, 2, 3})
        AddSource(names[part], original[part]);
    NameOutput(dir / "movie.mkv");
    sink.answer = false;

    joiner.Run();

    ASSERT_EQ(sink.questions.size(), 1u);
    EXPECT_EQ(sink.questions[0].find(core::kPar2CanRecreate), std::string::npos) << sink.questions[0];
    EXPECT_TRUE(sink.questions[0].ends_with(core::kJoinAnyway)) << sink.questions[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "movie.mkv"));
}

// Recovery data altered and its packet's digest written anew to match: what
// it rebuilds fails the slice's checksums, which the join says, writing
// nothing and deleting nothing.
TEST_F(Par2Join, WrongRecoveryDataIsSaidNotWritten)
{
    WriteParts();
    MakeSet("parts", false);
    if (HasFatalFailure())
        return;
    // The volume with exponent 0, which is chosen first.
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".vol0") != std::string::npos && (first.empty() || name < first))
            first = name;
    }
    ASSERT_FALSE(first.empty());
    std::string volume = *ReadFile(dir / first);
    ASSERT_TRUE(AlterRecoveryData(volume, true));
    std::ofstream(dir / first, std::ios::binary | std::ios::trunc) << volume;
    FlipByte(names[2], 30000);
    AddParts();
    const std::string out = dir / "movie.mkv";
    panel.deleteTicked = true;
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(core::kPar2RebuildFailed) + "\n" + core::kPar2RebuiltWrong + "\n"
                                       + (dir / "parts.par2") + "\n" + kNothingWritten + "\n" + kNoneDeleted});
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(RowNames().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(names[i]), contents[i]) << i;
}

// Another program writes a page of the second part over and over from the
// start of its copy, or rewrites the PAR 2.0 files once the join has read
// them. A match is said only where the output holds the described bytes and
// nobody wrote the part meanwhile, or they were rebuilt, and nothing goes
// without it.
class Par2Racing : public Par2Join, public ::testing::WithParamInterface<bool> {};

TEST_P(Par2Racing, NeverAFalseVerdict)
{
    constexpr std::size_t kRaced = std::size_t{16} << 20;
    const bool rewriteSet = GetParam();
    WriteParts();
    original[1] = SourceBytes(1, kRaced);
    std::ofstream(names[1], std::ios::binary | std::ios::trunc) << original[1];
    MakeSet("parts", false, 65536, 4);
    if (HasFatalFailure())
        return;
    AddParts();
    const std::string out = dir / "movie.mkv";
    panel.deleteTicked = true;
    NameOutput(out);
    sink.messages.clear();
    std::unique_ptr<PageFlipper> writer;
    OnPosition(2, [&] {
        if (rewriteSet) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().extension() == ".par2")
                    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "PAR2\0PKT garbage";
            return;
        }
        writer = std::make_unique<PageFlipper>(names[1], std::int64_t(kRaced / 2) & ~std::int64_t(4095));
        ASSERT_TRUE(writer->WaitForFirstWrite());
    });

    joiner.Run();
    writer.reset();
    panel.onPosition = nullptr;

    ASSERT_EQ(sink.messages.size(), 1u);
    const std::string& told = sink.messages[0];
    const std::string first = told.substr(0, told.find('\n'));
    const std::optional<std::string> output = ReadFile(out);
    if (rewriteSet) {
        // What was read before the rewrite still holds, and is true.
        EXPECT_EQ(told, std::string(kPar2PartsMatch) + "\n" + (dir / "parts.par2"));
        EXPECT_EQ(output, All());
    } else if (first == kPar2PartDiffers) {
        EXPECT_FALSE(output);
    } else if (first == kPar2Rebuilt) {
        // What was read of the part was mended back to the bytes described;
        // its file, not what the output holds, stays.
        EXPECT_EQ(output, All());
        for (int i = 0; i < kParts; ++i)
            EXPECT_EQ(std::filesystem::exists(names[std::size_t(i)]), i == 1) << i;
        return;
    } else {
        EXPECT_EQ(first, kSourcesRewritten) << told;
        // Every part's bytes in the output matched its description.
        EXPECT_EQ(output, All());
    }
    for (int i = 0; i < kParts; ++i)
        EXPECT_EQ(std::filesystem::exists(names[std::size_t(i)]), !rewriteSet) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, Par2Racing, ::testing::Bool(), [](const auto& info) {
    return info.param ? "Par2FilesRewrittenOnceRead" : "SecondPartWrittenDuringItsCopy";
});

}  // namespace
}  // namespace rennox::testing
