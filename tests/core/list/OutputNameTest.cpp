/*
 * Runs the rules that decide whether the output name in an edit is still a suggestion or has
 * become the user's own. The parameterised test takes a table of events: a row prepares a name,
 * runs its event, compares the text, then offers another source to see whether the text gives way.
 * Typing is announced before the text changes, so the rules judge what the edit held before the
 * key. Further tests pin down what trimming strips and when the edit is written at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/list/OutputName.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlainEdit.h"

using rennox::core::OutputName;
using rennox::testing::PlainEdit;

namespace {

// The rules over an edit whose text anything may change, as the user's
// editing does: they only ever read it there.
struct Named {
    PlainEdit edit;
    OutputName name{edit};
    // Changes the text without telling name and without adding to edit.writes, so a test has to
    // announce typing itself with KeyPressed or CharactersCommitted.
    void Edited(const std::string& text) { edit.text = text; }
};

struct Step {
    const char* what;
    std::function<void(Named&)> before;  // brings the name into the state to test
    std::function<void(Named&)> event;
    // Whether the name counts as the user's after the event, seen only through what the next
    // Suggest does to the text.
    bool namedAfter;
    std::string textAfter;
};

class OutputNameEvents : public ::testing::TestWithParam<Step> {};

TEST_P(OutputNameEvents, TextAfterwardsAndWhetherSuggestionsFollow)
{
    Named n;
    GetParam().before(n);
    GetParam().event(n);
    EXPECT_EQ(n.name.Text(), GetParam().textAfter);
    EXPECT_EQ(n.edit.text, GetParam().textAfter);
    // A new first source: only an output the user has named keeps its text.
    n.name.Suggest("/e/b.bin");
    EXPECT_EQ(n.edit.text, GetParam().namedAfter ? GetParam().textAfter : "/e/b_CAT.bin");
}

const auto kSuggested = [](Named& n) { n.name.Suggest("/d/a.txt"); };
const auto kEmpty = [](Named&) {};
const auto kNamedByUser = [](Named& n) { n.name.DialogClosed(std::string("/mine.bin")); };

INSTANTIATE_TEST_SUITE_P(
    Table, OutputNameEvents,
    ::testing::Values(Step{"suggestion", kEmpty, kSuggested, false, "/d/a_CAT.txt"},
                      Step{"suggestion after the user named it", kNamedByUser, kSuggested, true, "/mine.bin"},
                      Step{"first key into the empty edit", kEmpty,
                           [](Named& n) {
                               // The edit is still empty when the key is announced, so this first
                               // key leaves the name open to suggestions.
                               n.name.KeyPressed();
                               n.Edited("x");
                           },
                           false, "x"},
                      Step{"second key", kEmpty,
                           [](Named& n) {
                               n.name.KeyPressed();
                               n.Edited("x");
                               n.name.KeyPressed();
                               n.Edited("xy");
                           },
                           true, "xy"},
                      Step{"backspace on a suggestion", kSuggested,
                           [](Named& n) {
                               // The suggestion is still in the edit when the key arrives, so even
                               // a deletion claims the name.
                               n.name.KeyPressed();
                               n.Edited("/d/a_CAT.tx");
                           },
                           true, "/d/a_CAT.tx"},
                      Step{"delete key or mouse edit", kSuggested, [](Named& n) { n.Edited(""); }, false, ""},
                      Step{"input method commits two characters into the empty edit", kEmpty,
                           [](Named& n) {
                               // The count is in characters, not bytes: 予定 is two characters but
                               // six bytes in UTF-8. Two at once claim the name although the edit
                               // was empty.
                               n.name.CharactersCommitted(2);
                               n.Edited("予定");
                           },
                           true, "予定"},
                      Step{"input method commits one character into the empty edit", kEmpty,
                           [](Named& n) {
                               n.name.CharactersCommitted(1);
                               n.Edited("予");
                           },
                           false, "予"},
                      Step{"input method commits one character after text", kSuggested,
                           [](Named& n) { n.name.CharactersCommitted(1); }, true, "/d/a_CAT.txt"},
                      Step{"dialog confirmed", kSuggested, [](Named& n) { n.name.DialogClosed(std::string("/o")); },
                           true, "/o"},
                      Step{"dialog cancelled with text", kNamedByUser,
                           [](Named& n) { n.name.DialogClosed(std::nullopt); }, true, "/mine.bin"},
                      Step{"dialog cancelled on an empty edit",
                           [](Named& n) {
                               // The name is the user's first and the edit is emptied afterwards
                               // without notice, so the cancel finds no text and suggestions must
                               // follow again.
                               n.name.DialogClosed(std::string("/o"));
                               n.Edited("");
                           },
                           [](Named& n) { n.name.DialogClosed(std::nullopt); }, false, ""},
                      Step{"list emptied", kNamedByUser, [](Named& n) { n.name.Forget(); }, false, ""},
                      Step{"blanks count as text", [](Named& n) { n.Edited("  "); },
                           [](Named& n) { n.name.KeyPressed(); }, true, "  "},
                      Step{"trim keeps the flag", kSuggested,
                           [](Named& n) {
                               // The tab and the control byte 0x01 go along with the spaces.
                               // Trimming a suggestion does not make it the user's, so the next
                               // source replaces /d/x.
                               n.Edited(" \t/d/x \x01");
                               n.name.Trim();
                           },
                           false, "/d/x"}),
    rennox::testing::CaseName());

TEST(OutputName, TrimLeavesTheInsideAndFullWidthBlanksAlone)
{
    Named n;
    // At the back the last space goes and 0x7f then stops the cut. The bytes e3 80 80 are the
    // full-width space in UTF-8 and stay, as does the plain space between a and b.
    n.Edited("\x20\x1f/a b/\xe3\x80\x80x\xe3\x80\x80\x7f\x20");
    EXPECT_EQ(n.name.Trim(), "/a b/\xe3\x80\x80x\xe3\x80\x80\x7f");
    EXPECT_EQ(n.edit.text, "/a b/\xe3\x80\x80x\xe3\x80\x80\x7f");
    n.Edited(" \t\r\n ");
    EXPECT_EQ(n.name.Trim(), "");
}

TEST(OutputName, WritesTheEditOnlyWhenItsTextChanges)
{
    Named n;
    n.name.Suggest("/d/a");
    EXPECT_EQ(n.edit.writes, 1);
    n.name.Suggest("/d/a");  // the same text again: the caret stays
    EXPECT_EQ(n.edit.writes, 1);
    n.Edited("/typed");
    n.name.Trim();
    EXPECT_EQ(n.edit.writes, 1);
    n.Edited("/typed ");
    n.name.Trim();
    // The trailing space makes Trim change the text, hence the second write; Forget adds the third
    // by clearing /typed.
    EXPECT_EQ(n.edit.writes, 2);
    n.name.Forget();
    EXPECT_EQ(n.edit.writes, 3);
}

}  // namespace
