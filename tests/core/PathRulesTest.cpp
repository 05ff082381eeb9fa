/*
 * Checks how a source path is split into directory, base and extension, and how the suggested
 * output is put together again with _CAT before the extension. One parameterized test runs over
 * two tables of examples, Windows paths in code page 932 and POSIX paths in UTF-8. A random test
 * then checks properties of the split on byte strings that have no fixed answer. The difficulty in
 * code page 932 is that the second byte of a character can be 0x5C, the backslash, so a separator
 * cannot be told from the byte alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/PathRules.h"

using rennox::core::PathSyntax;
using rennox::core::SplitForSuggestion;
using rennox::core::SuggestedOutputPath;

namespace {

struct Example {
    std::string source;
    std::string directory;
    std::string suggestion;
};

// Code page 932 spellings of the Japanese names used below.
const std::string kSakugyo = "\x8d\xec\x8b\xc6";          // 作業
const std::string kYoteihyo = "\x97\x5c\x92\xe8\x95\x5c";  // 予定表: 予 and 表 end in 0x5C
const std::string kSo = "\x83\x5c";                        // ソ: ends in 0x5C

class Examples : public ::testing::TestWithParam<std::pair<PathSyntax, Example>> {};

TEST_P(Examples, SuggestionAndDirectory)
{
    const auto& [syntax, example] = GetParam();
    EXPECT_EQ(SplitForSuggestion(example.source, syntax).directory, example.directory);
    EXPECT_EQ(SuggestedOutputPath(example.source, syntax), example.suggestion);
}

// Pairs each example with the table's syntax, so that both tables can feed the same test.
std::vector<std::pair<PathSyntax, Example>> In(const PathSyntax& syntax, const std::vector<Example>& examples)
{
    std::vector<std::pair<PathSyntax, Example>> cases;
    for (const Example& example : examples)
        cases.emplace_back(syntax, example);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    WindowsCp932, Examples,
    ::testing::ValuesIn(In(
        PathSyntax::WindowsCp932(),
        {{"C:\\Data\\report.txt", "C:\\Data", "C:\\Data\\report_CAT.txt"},
         {"C:\\Data\\README", "C:\\Data", "C:\\Data\\README_CAT"},
         {"C:\\report.txt", "C:\\", "C:\\report_CAT.txt"},
         {"\\\\server\\share\\movie.mpg", "\\\\server\\share", "\\\\server\\share\\movie_CAT.mpg"},
         {"C:\\my.dir\\notes", "C:\\my.dir", "C:\\my.dir\\notes_CAT"},
         {"C:\\Data\\archive.tar.gz", "C:\\Data", "C:\\Data\\archive.tar_CAT.gz"},
         {"C:\\Data\\.profile", "C:\\Data", "C:\\Data\\_CAT.profile"},
         {"C:\\" + kSakugyo + "\\" + kYoteihyo + ".txt", "C:\\" + kSakugyo,
          "C:\\" + kSakugyo + "\\" + kYoteihyo + "_CAT.txt"},
         {"D:\\" + kSo + "\\a.txt", "D:\\" + kSo, "D:\\" + kSo + "\\a_CAT.txt"},
         // Beyond the everyday: a drive-relative name and a bare name.
         {"C:report.txt", "C:", "C:\\report_CAT.txt"},
         {"report.txt", "", "\\report_CAT.txt"}})));

// The directory keeps both slashes of /data//x.bin, and no third is added. A bare name gets no
// separator in front, unlike in the Windows table, where report.txt gives \report_CAT.txt.
INSTANTIATE_TEST_SUITE_P(
    PosixUtf8, Examples,
    ::testing::ValuesIn(In(
        PathSyntax::Posix(),
        {{"/data/report.txt", "/data", "/data/report_CAT.txt"},
         {"/data/README", "/data", "/data/README_CAT"},
         {"/report.txt", "/", "/report_CAT.txt"},
         {"//server/share/movie.mpg", "//server/share", "//server/share/movie_CAT.mpg"},
         {"/home/my.dir/notes", "/home/my.dir", "/home/my.dir/notes_CAT"},
         {"/data/archive.tar.gz", "/data", "/data/archive.tar_CAT.gz"},
         {"/data/.profile", "/data", "/data/_CAT.profile"},
         {"/作業/予定表.txt", "/作業", "/作業/予定表_CAT.txt"},
         // A backslash and a colon are ordinary name characters here.
         {"/data/a\\b:c.txt", "/data", "/data/a\\b:c_CAT.txt"},
         {"/data//x.bin", "/data//", "/data//x_CAT.bin"},
         // A bare name stays a bare name rather than moving to the root.
         {"report.txt", "", "report_CAT.txt"},
         {"/data/\xff\xfe.log", "/data", "/data/\xff\xfe_CAT.log"}})));

// Straight from the rule's wording: the run of lead bytes that ends right
// before the byte has an odd length.
bool IsSecondByteByRule(const std::string& text, std::size_t index, const PathSyntax& syntax)
{
    // Counts lead bytes backwards from the one before index. In 83 5C the run before 5C is one,
    // odd, so 5C is a second byte. In 83 83 5C it is two: the first two bytes make a character and
    // 5C stands for itself. The bound on run ends the count at the start of the text, so index 0
    // gives false.
    std::size_t run = 0;
    while (run < index && syntax.IsLeadByte(static_cast<unsigned char>(text[index - 1 - run])))
        ++run;
    return run % 2 == 1;
}

TEST(PathRulesRandom, ArbitraryCp932BytesNeverSplitACharacter)
{
    const PathSyntax syntax = PathSyntax::WindowsCp932();
    // Bytes that matter to the rules, with lead bytes and 0x5C well represented.
    const std::string alphabet = std::string("\\:.aZ_ \x81\x83\x8d\x95\x97\x9f\xe0\xfc\x5c\x40\x7e\x80\xa0\xfd\xff");
    // The seed is fixed and the standard fixes the sequence of mt19937; taking remainders instead
    // of a library distribution keeps the draws the same on every platform, so a failing trial can
    // be repeated.
    std::mt19937 random(20261216);
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t length = 1 + random() % 24;
        std::string path;
        // Trials 0, 3, 6 and so on draw from all 256 byte values, zero included; the others draw
        // from the alphabet, where lead bytes and separators meet far more often.
        for (std::size_t i = 0; i < length; ++i)
            path += trial % 3 == 0 ? char(random() % 256) : alphabet[random() % alphabet.size()];

        const auto split = SplitForSuggestion(path, syntax);
        const std::string suggestion = SuggestedOutputPath(path, syntax);
        SCOPED_TRACE(::testing::PrintToString(path));

        ASSERT_NE(suggestion.find("_CAT"), std::string::npos);
        ASSERT_EQ(path.compare(0, split.directory.size(), split.directory), 0) << "D is not a prefix";
        const std::string name = split.base + split.extension;
        ASSERT_GE(path.size(), name.size());
        const std::size_t nameStart = path.size() - name.size();
        ASSERT_EQ(path.compare(nameStart, std::string::npos, name), 0) << "B and E do not end the path";
        ASSERT_LE(split.directory.size(), nameStart);
        // Between the directory and the name lies at most the one separator the split left out:
        // one byte for C:\Data\a, none for C:\a, whose directory already ends in it.
        ASSERT_LE(nameStart - split.directory.size(), 1u);

        // An empty name, as after a trailing separator, begins at the end of the path, where there
        // is no byte to test.
        if (nameStart < path.size()) {
            ASSERT_FALSE(IsSecondByteByRule(path, nameStart, syntax)) << "name starts inside a character";
        }
        if (!split.extension.empty()) {
            ASSERT_EQ(split.extension.front(), '.');
            ASSERT_FALSE(IsSecondByteByRule(path, nameStart + split.base.size(), syntax))
                << "the extension's dot is a second byte";
        }
        // Beyond the properties above, the suggestion has to be exactly the parts joined again,
        // with separatorAfterDirectory alone deciding on the backslash.
        ASSERT_EQ(suggestion, split.directory + (split.separatorAfterDirectory ? "\\" : "") + split.base
                                  + "_CAT" + split.extension);
    }
}

}  // namespace
