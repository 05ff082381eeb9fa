/*
 * Moves and sorts the rows of a source list made from real files in a temporary directory, and
 * checks what has to stay right: the record objects, the selection, the total and the suggested
 * output name. Add gives the files their sizes and ages before they enter the list, and Order
 * reads the rows back relative to the directory. Sorting uses one direction kept in the list and
 * shared by the columns, so the number of clicks so far decides the outcome.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/list/Sorting.h"
#include "core/list/SourceList.h"
#include "tests/support/PlainEdit.h"
#include "tests/support/TempDir.h"

using rennox::core::SourceList;
using rennox::testing::TempDir;

namespace {

// For tests where the list has nothing to say: a message or question fails them.
class NoMessages final : public rennox::core::MessageSink {
public:
    void ShowMessage(const std::string& text) override { ADD_FAILURE() << "unexpected message " << text; }
    bool AskYesNo(const std::string& question) override
    {
        ADD_FAILURE() << "unexpected question " << question;
        return false;
    }
};

class ReorderTest : public ::testing::Test {
protected:
    // Adds files named by the keys, each of the given size and age in days.
    void Add(const std::vector<std::tuple<std::string, std::size_t, int>>& files)
    {
        for (const auto& [name, size, days] : files) {
            std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
            const std::string path = dir.Write(name, std::string(size, 'x'));
            // Access and modification time get the same value, a fixed moment less 86400 seconds a
            // day, so days 3 is older than days 1 whatever the clock says. AddFile comes after
            // this, so the list meets the file with its final time.
            const timespec when[2] = {{1'700'000'000 - days * 86400L, 0}, {1'700'000'000 - days * 86400L, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), when, 0);
            list.AddFile(path);
        }
    }
    // Cuts the directory and the slash after it from each path, which works only for files under
    // dir.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list.RowCount(); ++i)
            names.push_back(list.Row(i).FileName.substr(dir.path().size() + 1));
        return names;
    }

    TempDir dir;
    NoMessages messages;
    rennox::testing::PlainEdit edit;
    SourceList list{messages, edit};
};

TEST_F(ReorderTest, MovesKeepTheRecordSelectionAndTotal)
{
    Add({{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}});
    list.Select(0);
    const auto* record = &list.Row(0);
    list.MoveSelectedDown();
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a", "c"}));
    // The row moves as the same object, so a pointer to a record outlives the move.
    EXPECT_EQ(&list.Row(1), record);
    EXPECT_EQ(list.Selected(), 1u);
    EXPECT_EQ(list.TotalLabel(), "合計 6");
    EXPECT_EQ(list.Output().Text(), dir / "b_CAT") << "the suggestion follows the new first row";
    EXPECT_EQ(list.SortOrder(), 1);
}

TEST_F(ReorderTest, UpWalksToTheTopThenStops)
{
    Add({{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}});
    // Adding left the last row, c, selected, so it climbs from row 2 to row 0.
    list.MoveSelectedUp();
    list.MoveSelectedUp();
    EXPECT_EQ(Order(), (std::vector<std::string>{"c", "a", "b"}));
    edit.text.clear();  // a move at the end must not write a suggestion again
    list.MoveSelectedUp();
    EXPECT_EQ(Order(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(list.Output().Text(), "");
}

TEST_F(ReorderTest, MovesAtTheEndsOrWithoutSelectionDoNothing)
{
    Add({{"a", 1, 0}, {"b", 1, 0}});
    edit.text.clear();
    list.MoveSelectedDown();  // the last row is selected
    list.Select(std::nullopt);
    list.MoveSelectedUp();
    list.MoveSelectedDown();
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.Output().Text(), "");
}

TEST_F(ReorderTest, DirectionFlipsOnEveryClickWhateverTheColumn)
{
    Add({{"b", 30, 2}, {"a", 10, 3}, {"c", 20, 1}});
    list.SortByColumn(0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"}));
    // A click sorts in the current direction and then flips it. The list starts ascending, so this
    // second click runs descending: 30, 20, 10.
    list.SortByColumn(1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "c", "a"})) << "descending by size";
    list.SortByColumn(2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"})) << "ascending by time, oldest first";
    list.SortByColumn(7);
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"})) << "an unknown column keeps the order";
    // Four clicks, the one on the unknown column included, bring the direction back to 1.
    EXPECT_EQ(list.SortOrder(), 1);
}

TEST_F(ReorderTest, ClickOnAnEmptyListStillFlips)
{
    list.SortByColumn(1);
    EXPECT_EQ(list.SortOrder(), -1);
    Add({{"s", 1, 0}, {"l", 9, 0}});
    list.SortByColumn(1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"l", "s"}));
}

TEST_F(ReorderTest, NameSortUsesTheFullPathWithCaseIgnored)
{
    Add({{"z/a.txt", 1, 0}, {"A/z.txt", 1, 0}, {"b/m.txt", 1, 0}, {"B/k.txt", 1, 0}});
    list.SortByColumn(0);
    const auto order = Order();
    // The folder decides before the file name: by bare names the a.txt in z would come first.
    EXPECT_EQ(order[0], "A/z.txt");
    EXPECT_EQ(order[3], "z/a.txt");
    EXPECT_EQ(std::string(1, order[1][0]) + order[2][0] == "bB" || std::string(1, order[1][0]) + order[2][0] == "Bb",
              true);
    EXPECT_EQ(list.Output().Text(), dir / "A/z_CAT.txt");
}

TEST_F(ReorderTest, SortKeepsTheSelectedRowSelected)
{
    Add({{"c", 3, 0}, {"a", 1, 0}, {"b", 2, 0}});
    list.Select(0);
    const auto* selected = &list.Row(0);
    list.SortByColumn(1);
    ASSERT_TRUE(list.Selected());
    EXPECT_EQ(&list.Row(*list.Selected()), selected);
    EXPECT_EQ(*list.Selected(), 2u);
}

TEST_F(ReorderTest, CaseOnlyDifferencesCompareEqualAndInvalidUtf8StaysOrdered)
{
    Add({{"Abc", 1, 0}, {"aBC", 1, 0}, {"x\xff", 1, 0}, {"x\xfe", 1, 0}});
    list.SortByColumn(0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Abc", "aBC", "x\xfe", "x\xff"}));
    // Both ways round the names equal but for case keep their order.
    list.SortByColumn(0);
    // Turning the ascending result round would put aBC before Abc; ties have to keep their earlier
    // order in a descending sort too.
    EXPECT_EQ(Order(), (std::vector<std::string>{"x\xff", "x\xfe", "Abc", "aBC"}));
}

TEST_F(ReorderTest, NameSortTellsWidthAndKanaApart)
{
    Add({{"ア", 1, 0}, {"Ａ", 1, 0}, {"あ", 1, 0}, {"A", 1, 0}, {"a", 1, 0}});
    list.SortByColumn(0);
    const std::vector<std::string> ascending = Order();
    list.SortByColumn(0);
    std::vector<std::string> descending = Order();
    // Only "A" and "a" tie; everything else has one place either way.
    std::reverse(descending.begin(), descending.end());
    const auto at = [](const std::vector<std::string>& order, const char* name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    // A name with a place of its own has the same index in the ascending order and in the reversed
    // descending one.
    for (const char* name : {"ア", "Ａ", "あ"})
        EXPECT_EQ(at(ascending, name), at(descending, name)) << name;
    EXPECT_EQ(at(ascending, "A") + 1, at(ascending, "a"));
    // Descending keeps A before a as well, so the reversed copy shows them the other way round.
    EXPECT_EQ(at(descending, "a") + 1, at(descending, "A"));
}

}  // namespace
