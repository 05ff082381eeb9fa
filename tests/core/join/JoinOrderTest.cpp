/*
 * Runs a join over lists whose rows leave a gap, mix two split files or lack parts, and checks the
 * question the user is asked and what each answer leads to. Every test builds its list and output
 * name through JoinFixture, sets sink.answer where a question is due, calls joiner.Run() and then
 * compares what sink recorded with the rows and the files on disk. The answer has to be set before
 * Run, which asks and acts on it in the one call. The last test is the counterpart: rows in order
 * bring no question.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/join/JoinFixture.h"
#include "tests/support/CaseName.h"

using namespace rennox::testing;
using rennox::core::kFilesCounted;
using rennox::core::kIsMissing;
using rennox::core::kJoinAnyway;
using rennox::core::kNameOpens;
using rennox::core::kOrderDoubted;
using rennox::core::kPartsNotListed;
using rennox::core::kPartsOf;
using rennox::core::kSplitFilesMixed;

namespace {

// The rows go from 001 to 003, so the one name reported missing is x.002, given bare and without
// its folder.
const std::string kQuestion =
    std::string(kOrderDoubted) + "\n" + kNameOpens + "x.002" + kIsMissing + "\n" + kJoinAnyway;

// Sources "x.001" and "x.003" in that order, to be deleted once joined, and
// the output named with blanks around it that the join would trim.
class JoinOutOfOrder : public JoinFixture {
public:
    JoinOutOfOrder()
    {
        AddSource(dir / "x.001", SourceBytes(1, 4000));
        AddSource(dir / "x.003", SourceBytes(3, 5000));
        NameOutputDeleting(output);
        edit.text = "  " + output + " ";
        // Read last, once the setup has finished with the edit, so that a later difference can
        // only come from the join.
        writesBefore = edit.writes;
    }

    const std::string output = dir / "joined.bin";
    int writesBefore = 0;
};

// A "no" has to come before any effect: the blanks around the name are still there, no progress
// was shown, and neither the output nor a stray file beside it was made.
TEST_F(JoinOutOfOrder, NoChangesNothing)
{
    sink.answer = false;
    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(joiner.Joining());
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(edit.text, "  " + output + " ");
    EXPECT_EQ(edit.writes, writesBefore);
    EXPECT_TRUE(panel.maxima.empty());
    EXPECT_TRUE(panel.positions.empty());
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(Strays(output).empty());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << paths[i];
}

TEST_F(JoinOutOfOrder, YesJoinsAsAlways)
{
    sink.answer = true;
    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(joiner.Joining());
    // Joined takes a half-open range of sources: 0 to 2 is the first two, here 4000 + 5000 = 9000
    // bytes with nothing put in for the gap.
    EXPECT_EQ(ReadFile(output), Joined(0, 2));
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(edit.text, "");
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// Agreeing to the order does not waive the check on the output's name. Deleting is ticked here, so
// going ahead would cost the user the source itself; it must keep its row and its bytes.
TEST_F(JoinOutOfOrder, YesStillRefusesASourceAsOutput)
{
    sink.answer = true;
    edit.text = paths[0];
    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{kQuestion});
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kOutputIsSource) + "\n" + paths[0]});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(ReadFile(paths[0]), contents[0]);
}

// Two split files in one list, as when a second is opened in the window
// while the first is listed: "実行" asks, naming both, and only "はい"
// joins them, deleting as ticked.
class JoinTwoSplitFiles : public JoinFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(JoinTwoSplitFiles, AsksNamingBoth)
{
    const bool yes = GetParam();
    // The seed is the number of sources added so far, 0 for movie.mkv.001 up to 4 for
    // other.avi.002, so each part differs and a wrong order would show in the joined bytes.
    for (const std::string name : {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003", "other.avi.001", "other.avi.002"})
        AddSource(dir / name, SourceBytes(int(paths.size()), 3000));
    const std::string output = NameOutputDeleting(dir / "movie.mkv");
    sink.answer = yes;

    joiner.Run();

    EXPECT_EQ(sink.questions,
              std::vector<std::string>{std::string(kSplitFilesMixed) + "\n" + kNameOpens + "movie.mkv" + kPartsOf + "3"
                                       + kFilesCounted + "\n" + kNameOpens + "other.avi" + kPartsOf + "2"
                                       + kFilesCounted + "\n" + kJoinAnyway});
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(joiner.Joining());
    // ReadFile gives nullopt for a file that does not exist, so one comparison covers both
    // answers: after "yes" the output holds all five parts and the sources are gone, after "no" it
    // is the other way round.
    EXPECT_EQ(ReadFile(output), yes ? std::optional(Joined(0, 5)) : std::nullopt);
    EXPECT_EQ(RowNames(), yes ? std::vector<std::string>{} : paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), yes ? std::nullopt : std::optional(contents[i])) << paths[i];
}

INSTANTIATE_TEST_SUITE_P(Answers, JoinTwoSplitFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

// Parts of the split file that are not listed, where the numbers of the
// rows alone cannot tell: a checksum file beside the parts names them, or
// the folder holds parts past them. "実行" asks, naming them, and "いいえ"
// leaves every file as it was.
struct Lacking {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // beside the parts
    // Bare names, in the order the question must list them; the test puts the folder in front.
    std::vector<std::string> unlisted;
};

// GoogleTest finds this by the argument's type and prints the case's text on a failure, instead of
// the struct's raw bytes.
void PrintTo(const Lacking& lacking, std::ostream* os) { *os << lacking.what; }

class JoinLackingParts : public JoinFixture, public ::testing::WithParamInterface<Lacking> {};

TEST_P(JoinLackingParts, AsksNamingThem)
{
    const Lacking& lacking = GetParam();
    // The listed rows are 001 to 003 in every case, without a gap, so only the files written
    // beside them can give rise to the question.
    for (int i = 0; i < 3; ++i)
        AddSource(dir / ("movie.mkv.00" + std::to_string(i + 1)), SourceBytes(i, 3000));
    for (const auto& [name, bytes] : lacking.files)
        dir.Write(name, bytes);
    const std::string output = NameOutputDeleting(dir / "movie.mkv");
    sink.answer = false;

    joiner.Run();

    std::string question = std::string(kOrderDoubted) + "\n" + kPartsNotListed;
    for (const std::string& name : lacking.unlisted)
        question += "\n" + (dir / name);
    EXPECT_EQ(sink.questions, std::vector<std::string>{question + "\n" + kJoinAnyway});
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(RowNames(), paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << paths[i];
}

// As long as a SHA-256 digest in hex. The cases turn on the names beside it, not on its value.
const std::string kDigest(64, 'a');

// In the first case 005 is in the folder and 003 is the last row, so 004 is named. In the second
// the SFV also names 001, which is listed and so left out of the question. In the third neither
// the whole, movie.mkv, nor notes.txt counts as a part, which leaves 004.
INSTANTIATE_TEST_SUITE_P(
    Lists, JoinLackingParts,
    ::testing::Values(
        Lacking{"the fourth of five gone", {{"movie.mkv.005", "part five"}}, {"movie.mkv.004"}},
        Lacking{"the last named by the parts' checksums",
                {{"movie.mkv.sfv", "movie.mkv.001 89A33E4A\nmovie.mkv.004 89A33E4A\nmovie.mkv.005 89A33E4A\n"}},
                {"movie.mkv.004", "movie.mkv.005"}},
        Lacking{"named by a shared checksum file with the whole",
                {{"SHA256SUMS", kDigest + "  movie.mkv\n" + kDigest + "  movie.mkv.004\n" + kDigest + "  notes.txt\n"}},
                {"movie.mkv.004"}}),
    rennox::testing::CaseName{});

// Numbering may start at 000 as well as 001: what counts is that the rows follow on from each
// other.
TEST_F(JoinFixture, RowsInOrderAskNothing)
{
    AddSource(dir / "x.000", SourceBytes(0, 100));
    AddSource(dir / "x.001", SourceBytes(1, 100));
    const std::string output = dir / "joined.bin";
    NameOutput(output);
    joiner.Run();

    EXPECT_TRUE(sink.questions.empty());
    EXPECT_EQ(ReadFile(output), Joined(0, 2));
}

}  // namespace
