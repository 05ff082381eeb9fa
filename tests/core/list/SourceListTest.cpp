/*
 * Adds files to a source list and removes them, and checks the rows, total, label, selection and
 * suggested output name that result. The fixture hooks an observer to the list that compares the
 * announced row ranges with the real row count on either side of a change, so tests that change
 * rows also check the notifications. Refused files show up as recorded messages, while an
 * unexpected question fails the test. The output name is suggested from the first row until the
 * user names it, and emptying the list starts that over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list/Sorting.h"
#include "core/list/SourceList.h"
#include "tests/support/PlainEdit.h"
#include "tests/support/TempDir.h"

using rennox::core::SourceList;
using rennox::testing::TempDir;

namespace {

class RecordedMessages final : public rennox::core::MessageSink {
public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    bool AskYesNo(const std::string& question) override
    {
        ADD_FAILURE() << "unexpected question " << question;
        return false;
    }
    std::vector<std::string> shown;
};

// Checks that every notification pair brackets a consistent change.
class CheckingObserver final : public rennox::core::SourceListObserver {
public:
    explicit CheckingObserver(const SourceList& list) : list_(list) {}
    void RowsAboutToBeInserted(std::size_t first, std::size_t last) override
    {
        EXPECT_EQ(first, list_.RowCount());
        // The range includes last, so two files going into an empty list are announced as 0 and 1,
        // and expected_ becomes 2.
        expected_ = list_.RowCount() + (last - first + 1);
    }
    void RowsInserted() override
    {
        EXPECT_EQ(list_.RowCount(), expected_);
        ++changes;
    }
    void RowsAboutToBeRemoved(std::size_t first, std::size_t last) override
    {
        // Holds only while the rows are still there: the announcement has to come before the
        // removal.
        EXPECT_LT(last, list_.RowCount());
        expected_ = list_.RowCount() - (last - first + 1);
    }
    void RowsRemoved() override
    {
        EXPECT_EQ(list_.RowCount(), expected_);
        ++changes;
    }
    // Finished insertions and removals, counted in blocks rather than rows.
    int changes = 0;

private:
    const SourceList& list_;
    std::size_t expected_ = 0;
};

class SourceListTest : public ::testing::Test {
protected:
    // Done in the body because observer is constructed from list and so comes after it.
    SourceListTest() { list.SetObserver(&observer); }
    std::string File(const std::string& name, std::size_t size) { return dir.Write(name, std::string(size, 'x')); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list.RowCount(); ++i)
            names.push_back(list.Row(i).FileName);
        return names;
    }

    TempDir dir;
    RecordedMessages messages;
    rennox::testing::PlainEdit edit;
    SourceList list{messages, edit};
    CheckingObserver observer{list};
};

TEST_F(SourceListTest, StartsEmptyWithTheFormsLabel)
{
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(list.TotalSize(), 0);
    // No number until a file has been added; a list that was filled and then emptied shows 0
    // instead.
    EXPECT_EQ(list.TotalLabel(), "合計");
    EXPECT_EQ(list.Output().Text(), "");
    list.AddFile(File("a.txt", 1));
    EXPECT_EQ(list.Output().Text(), dir / "a_CAT.txt");
}

TEST_F(SourceListTest, AddingAppendsSelectsTotalsAndSuggests)
{
    const std::string a = File("a.txt", 10);
    const std::string b = File("b.bin", 5);
    list.AddFile(a);
    EXPECT_EQ(list.Selected(), 0u);
    EXPECT_EQ(list.TotalLabel(), "合計 10");
    EXPECT_EQ(list.Output().Text(), dir / "a_CAT.txt");

    list.AddFile(b);
    EXPECT_EQ(Names(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(list.Selected(), 1u);
    EXPECT_EQ(list.TotalSize(), 15);
    EXPECT_EQ(list.TotalLabel(), "合計 15");
    EXPECT_EQ(list.SizeText(1), "5");
    // Still the name from a: the suggestion follows the first row, not the one just added and
    // selected.
    EXPECT_EQ(list.Output().Text(), dir / "a_CAT.txt");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SourceListTest, SameFileTwiceCountsTwice)
{
    const std::string a = File("a", 7);
    list.AddFile(a);
    list.AddFile(a);
    EXPECT_EQ(list.RowCount(), 2u);
    EXPECT_EQ(list.TotalSize(), 14);
}

TEST_F(SourceListTest, RejectedFilesAreReportedWithTheirPathAndChangeNothing)
{
    // An empty file, a path that does not exist, a folder, and a missing name with markup and a
    // line break, which the message has to carry unchanged.
    const std::vector<std::string> refused = {File("empty", 0), dir / "missing", dir.path(), dir / "<b>not\nthere</b>"};
    for (const std::string& path : refused) {
        list.AddFile(path);
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.back(), "ファイルの異常です " + path);
    }
    EXPECT_EQ(messages.shown.size(), refused.size());
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(list.TotalLabel(), "合計");
    EXPECT_EQ(list.Output().Text(), "");
    EXPECT_EQ(observer.changes, 0);
}

TEST_F(SourceListTest, DropAddsInOrderAsOneBlockAndReportsTheFolder)
{
    const std::string a = File("a", 1);
    const std::string c = File("c", 3);
    list.AddFiles({a, dir.path(), c});
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"ファイルの異常です " + dir.path()}));
    EXPECT_EQ(Names(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(list.Selected(), 1u);
    EXPECT_EQ(list.TotalSize(), 4);
    // The refused folder between a and c does not split the insertion: one announcement covers
    // both rows.
    EXPECT_EQ(observer.changes, 1);
}

TEST_F(SourceListTest, NonUtf8NameIsAddedWithItsBytes)
{
    // 0x5c is the backslash in ASCII and 0xff cannot occur in UTF-8; both have to reach the
    // suggestion as they are, neither read as a separator nor replaced.
    const std::string odd = File("\x97\x5c\xff.dat", 2);
    list.AddFile(odd);
    ASSERT_EQ(list.RowCount(), 1u);
    EXPECT_EQ(list.Row(0).FileName, odd);
    EXPECT_EQ(list.Output().Text(), dir / "\x97\x5c\xff_CAT.dat");
}

TEST_F(SourceListTest, RemovingKeepsTheTotalAndSelectionRight)
{
    const std::string a = File("a", 1), b = File("b", 2), c = File("c", 4);
    list.AddFiles({a, b, c});
    list.Select(2);
    list.RemoveItem(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{b, c}));
    EXPECT_EQ(list.Selected(), 1u) << "the selected row moved up with the others";
    EXPECT_EQ(list.TotalLabel(), "合計 6");
    EXPECT_EQ(list.Output().Text(), dir / "b_CAT");

    list.RemoveItem(list.Selected());
    EXPECT_EQ(Names(), (std::vector<std::string>{b}));
    EXPECT_EQ(list.Selected(), std::nullopt);

    list.RemoveItem(list.Selected());  // nothing selected: nothing happens
    EXPECT_EQ(list.RowCount(), 1u);
    EXPECT_EQ(list.TotalLabel(), "合計 2");
}

TEST_F(SourceListTest, RemovingTheLastRowForgetsEvenATypedName)
{
    list.AddFile(File("a", 1));
    // The edit holds the suggestion from a, so this key makes the name the user's, and the text
    // set next survives adding b and removing a.
    list.Output().KeyPressed();
    edit.text = "/elsewhere/mine";
    list.AddFile(File("b", 1));
    list.RemoveItem(0);
    ASSERT_EQ(list.Output().Text(), "/elsewhere/mine");
    list.RemoveItem(0);
    EXPECT_EQ(list.Output().Text(), "");
    EXPECT_EQ(list.TotalLabel(), "合計 0");
    // A new suggestion shows that the emptied list dropped the user's claim to the name along with
    // the text.
    list.AddFile(File("c.txt", 1));
    EXPECT_EQ(list.Output().Text(), dir / "c_CAT.txt");
}

TEST_F(SourceListTest, RemovingWithRowsLeftKeepsTheUsersName)
{
    list.AddFiles({File("a", 1), File("b", 1)});
    list.Output().DialogClosed(std::string("/chosen/out"));
    list.RemoveItem(0);
    EXPECT_EQ(list.Output().Text(), "/chosen/out");
    list.AddFile(File("c", 1));
    EXPECT_EQ(list.Output().Text(), "/chosen/out");
}

TEST_F(SourceListTest, RemoveAllEmptiesEverythingButLeavesAnEmptyListAlone)
{
    list.RemoveAll();
    // The bare label and the missing notifications show that RemoveAll leaves an empty list before
    // it touches the total.
    EXPECT_EQ(list.TotalLabel(), "合計");
    EXPECT_EQ(observer.changes, 0);

    list.AddFiles({File("a", 1), File("b", 2)});
    list.Output().DialogClosed(std::string("/chosen/out"));
    list.RemoveAll();
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(list.TotalSize(), 0);
    EXPECT_EQ(list.TotalLabel(), "合計 0");
    EXPECT_EQ(list.Output().Text(), "");
    EXPECT_EQ(list.Selected(), std::nullopt);
    list.AddFile(File("c.txt", 1));
    EXPECT_EQ(list.Output().Text(), dir / "c_CAT.txt");
}

TEST_F(SourceListTest, TotalHoldsSizesBeyondFourGibibytes)
{
    const std::string big = dir / "big";
    // Resizing makes a file of 3 GiB without writing that much data. Added twice it totals
    // 6442450944, past the 4294967296 values of 32 bits, and one size alone is already too big for
    // a signed 32-bit integer.
    std::filesystem::resize_file(dir.Write("big", "x"), 3LL << 30);
    list.AddFiles({big, big});
    EXPECT_EQ(list.TotalSize(), 6LL << 30);
    EXPECT_EQ(list.TotalLabel(), "合計 6442450944");
    EXPECT_EQ(list.SizeText(0), "3221225472");
}

// Wide enough for everything but the folders of this test's paths.
class PixelPerByte final : public rennox::core::TextMeasure {
public:
    int TextWidth(std::string_view text) const override { return int(text.size()); }
};

TEST_F(SourceListTest, CaptionFollowsTheColumnWidth)
{
    const std::string path = File("name.txt", 1);
    list.AddFile(path);
    const PixelPerByte measure;
    EXPECT_EQ(list.Caption(0, 10000, measure), path);
    // Three pixels are fewer than the eight bytes of name.txt, and the bare name is given all the
    // same.
    EXPECT_EQ(list.Caption(0, 3, measure), "name.txt");
}

}  // namespace
