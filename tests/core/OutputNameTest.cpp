/*
 * Takes OutputName through the events of an output edit and checks the two things it keeps: the
 * text, and whether the user has named the output, which stops a later suggestion from replacing
 * it. Each table case puts a fresh object into a state and then applies one event. Keys and
 * committed characters are announced before the edit's new text arrives, so they are judged by the
 * text as it stood before them. Two further tests cover the exact characters Trim removes and the
 * changes the listener hears of.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/OutputName.h"

using rennox::core::OutputName;
using rennox::core::PathSyntax;

namespace {

struct Step {
    const char* what;
    std::function<void(OutputName&)> before;  // brings the name into the state to test
    std::function<void(OutputName&)> event;
    bool namedAfter;
    std::string textAfter;
};

class OutputNameEvents : public ::testing::TestWithParam<Step> {};

TEST_P(OutputNameEvents, FlagAndTextAfterwards)
{
    OutputName name(PathSyntax::Posix());
    GetParam().before(name);
    GetParam().event(name);
    EXPECT_EQ(name.Named(), GetParam().namedAfter);
    EXPECT_EQ(name.Text(), GetParam().textAfter);
}

// Used both as a starting state and as the event itself, which is why these take the same
// signature as the fields of Step.
const auto kSuggested = [](OutputName& n) { n.Suggest("/d/a.txt"); };
const auto kEmpty = [](OutputName&) {};
const auto kNamedByUser = [](OutputName& n) { n.DialogClosed(std::string("/mine.bin")); };

// From an empty edit, the first KeyPressed finds no text and leaves the flag down; once Edited has
// stored "x", the second finds text and raises it. Two characters committed at once raise it even
// from empty, one does not. Edited by itself does not raise it, as the delete case shows. A
// confirmed dialog raises it outright, while a cancelled one keeps it where there is text and
// leaves it down on an empty edit.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNameEvents,
    ::testing::Values(
        Step{"suggestion", kEmpty, kSuggested, false, "/d/a_CAT.txt"},
        Step{"suggestion after the user named it", kNamedByUser, kSuggested, true, "/mine.bin"},
        Step{"first key into the empty edit", kEmpty,
             [](OutputName& n) { n.KeyPressed(); n.Edited("x"); }, false, "x"},
        Step{"second key", kEmpty,
             [](OutputName& n) { n.KeyPressed(); n.Edited("x"); n.KeyPressed(); n.Edited("xy"); }, true, "xy"},
        Step{"backspace on a suggestion", kSuggested,
             [](OutputName& n) { n.KeyPressed(); n.Edited("/d/a_CAT.tx"); }, true, "/d/a_CAT.tx"},
        Step{"delete key or mouse edit", kSuggested, [](OutputName& n) { n.Edited(""); }, false, ""},
        Step{"input method commits two characters into the empty edit", kEmpty,
             [](OutputName& n) { n.CharactersCommitted(2); n.Edited("予定"); }, true, "予定"},
        Step{"input method commits one character into the empty edit", kEmpty,
             [](OutputName& n) { n.CharactersCommitted(1); n.Edited("予"); }, false, "予"},
        Step{"input method commits one character after text", kSuggested,
             [](OutputName& n) { n.CharactersCommitted(1); }, true, "/d/a_CAT.txt"},
        Step{"dialog confirmed", kSuggested, [](OutputName& n) { n.DialogClosed(std::string("/o")); }, true, "/o"},
        Step{"dialog cancelled with text", kNamedByUser, [](OutputName& n) { n.DialogClosed(std::nullopt); },
             true, "/mine.bin"},
        Step{"dialog cancelled on an empty edit", [](OutputName& n) { n.DialogClosed(std::string("/o")); n.Edited(""); },
             [](OutputName& n) { n.DialogClosed(std::nullopt); }, false, ""},
        Step{"list emptied", kNamedByUser, [](OutputName& n) { n.Forget(); }, false, ""},
        Step{"blanks count as text", [](OutputName& n) { n.Edited("  "); },
             [](OutputName& n) { n.KeyPressed(); }, true, "  "},
        Step{"trim keeps the flag", kSuggested,
             [](OutputName& n) { n.Edited(" \t/d/x \x01"); n.Trim(); }, false, "/d/x"}),
    [](const auto& info) {
        std::string name = info.param.what;
        // Test names may not hold blanks or punctuation, so "second key" becomes second_key. The
        // cast matters because isalnum is undefined for negative values, which a plain char may
        // have.
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(OutputName, TrimLeavesTheInsideAndFullWidthBlanksAlone)
{
    OutputName name(PathSyntax::Posix());
    // 0x20 and 0x1F go from the front and the last 0x20 from the end. 0x7F is not a blank here and
    // stops the trimming, and the full-width blank, E3 80 80 in UTF-8, stays.
    name.Edited("\x20\x1f/a b/\xe3\x80\x80x\xe3\x80\x80\x7f\x20");
    EXPECT_EQ(name.Trim(), "/a b/\xe3\x80\x80x\xe3\x80\x80\x7f");
    name.Edited(" \t\r\n ");
    EXPECT_EQ(name.Trim(), "");
}

TEST(OutputName, ListenerHearsProgramChangesButNotTheUsersTyping)
{
    OutputName name(PathSyntax::Posix());
    int heard = 0;
    name.SetTextListener([&] { ++heard; });
    name.Suggest("/d/a");
    EXPECT_EQ(heard, 1);
    name.Suggest("/d/a");  // the same text again: nothing to redraw
    EXPECT_EQ(heard, 1);
    name.Edited("/typed ");
    EXPECT_EQ(heard, 1);
    // The blank after "/typed" is cut, so the text does change and the listener is called.
    name.Trim();
    EXPECT_EQ(heard, 2);
    name.Forget();
    EXPECT_EQ(heard, 3);
}

}  // namespace
