/*
 * Checks the question a join asks when the numbers in the row names skip one: x.003 follows x.001,
 * so x.002 is reported missing. JoinOutOfOrder prepares the rows, the ticked deletion and an
 * output name with blanks around it; a test sets the sink's answer and then runs the joiner. A no
 * has to leave rows, edit, panel and files as they were, while a yes goes on to the usual join
 * with its other checks. The last test uses the plain fixture to show that consecutive names raise
 * no question.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/JoinFixture.h"

using namespace rennox::testing;
using rennox::core::kIsMissing;
using rennox::core::kJoinAnyway;
using rennox::core::kNameOpens;
using rennox::core::kOrderDoubted;

namespace {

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
        // Taken once the set-up is done with the edit, so a later difference is a write made by
        // the join.
        writesBefore = edit.writes;
    }

    const std::string output = dir / "joined.bin";
    int writesBefore = 0;
};

TEST_F(JoinOutOfOrder, NoChangesNothing)
{
    sink.answer = false;
    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(joiner.Joining());
    EXPECT_EQ(RowNames(), paths);
    // The blanks still being there shows that the question comes before the trimming; the write
    // count also rules out that the same text was written back.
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
    EXPECT_EQ(ReadFile(output), Joined(0, 2));
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(edit.text, "");
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(JoinOutOfOrder, YesStillRefusesASourceAsOutput)
{
    sink.answer = true;
    // The first source is named as its own output. The yes settles the order alone: the refusal
    // still comes, after the question, and paths[0] keeps its bytes.
    edit.text = paths[0];
    joiner.Run();

    EXPECT_EQ(sink.questions, std::vector<std::string>{kQuestion});
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kOutputIsSource) + "\n" + paths[0]});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(ReadFile(paths[0]), contents[0]);
}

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
