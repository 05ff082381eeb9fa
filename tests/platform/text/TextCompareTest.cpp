#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/TextCompare.h"

using rennox::platform::CompareIgnoringCase;
using rennox::platform::RanksIgnoringCase;

namespace {

TEST(CompareIgnoringCase, LetterCaseAloneMakesNoDifference)
{
    EXPECT_EQ(CompareIgnoringCase("/Data/Report.TXT", "/data/report.txt"), 0);
    EXPECT_EQ(CompareIgnoringCase("ＡＢＣ", "ａｂｃ"), 0);
    EXPECT_EQ(CompareIgnoringCase("ÉTÉ", "été"), 0);
    EXPECT_EQ(CompareIgnoringCase("ΣΟΦΟΣ", "σοφος"), 0);
    EXPECT_LT(CompareIgnoringCase("/data/a", "/data/B"), 0);
    EXPECT_GT(CompareIgnoringCase("/data/b", "/data/A"), 0);
    EXPECT_NE(CompareIgnoringCase("/data/a", "/data/a "), 0);
    EXPECT_NE(CompareIgnoringCase("/data/file2", "/data/file10"), 0);
    EXPECT_GT(CompareIgnoringCase("/data/file2", "/data/file10"), 0) << "no numeric mode";
}

struct Different {
    const char* left;
    const char* right;
};

class CaseAndNothingElse : public ::testing::TestWithParam<Different> {};

TEST_P(CaseAndNothingElse, EveryOtherDifferenceCounts)
{
    EXPECT_NE(CompareIgnoringCase(GetParam().left, GetParam().right), 0);
    EXPECT_EQ(CompareIgnoringCase(GetParam().left, GetParam().right),
              -CompareIgnoringCase(GetParam().right, GetParam().left));
}

INSTANTIATE_TEST_SUITE_P(CompareIgnoringCase, CaseAndNothingElse,
                         ::testing::Values(Different{"Ａ.bin", "A.bin"}, Different{"ａ.bin", "A.bin"},
                                           Different{"ｻｲｽﾞ", "サイズ"}, Different{"あ", "ア"}, Different{"ぁ", "あ"},
                                           Different{"が", "か"}, Different{"é", "e"}, Different{"①", "1"},
                                           Different{"ﬁle", "file"}, Different{"straße", "STRASSE"},
                                           Different{"a\x01b", "ab"}, Different{"a-b", "ab"}, Different{"Ⅻ", "XII"}));

TEST(CompareIgnoringCase, InvalidUtf8IsOrderedByItsBytesWhereTheTextTies)
{
    EXPECT_LT(CompareIgnoringCase("a\xfe", "a\xff"), 0);
    EXPECT_GT(CompareIgnoringCase("a\xff", "a\xfe"), 0);
    EXPECT_EQ(CompareIgnoringCase("a\xff", "a\xff"), 0);
}

// Ranks must order exactly as the pairwise comparison does, ties included.
TEST(RanksIgnoringCase, AgreeWithThePairwiseComparison)
{
    const std::string alphabet = std::string("aAbBzZ/._-1\xe3\x81\x82\xff\xfe") + "予定表ソ";
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (std::size_t n = random() % 6; n > 0; --n)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::vector<std::size_t> ranks = RanksIgnoringCase(views);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            const int pairwise = CompareIgnoringCase(texts[i], texts[j]);
            const int byRank = (ranks[i] > ranks[j]) - (ranks[i] < ranks[j]);
            ASSERT_EQ(pairwise, byRank) << ::testing::PrintToString(texts[i]) << " vs "
                                        << ::testing::PrintToString(texts[j]);
        }
    }
}

}  // namespace
