/*
 * Checks two reports about a list of files. OrderProblem gets the paths in row order and gives the
 * first gap or wrong step, or nothing; MixedSplitFiles gets the same kind of list and names the
 * split files when there are several. Both suites share the Rows type. Missing, Follows and
 * SplitFile build the expected lines from the program's own text constants, so new wording there
 * needs no change in the rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/messages/Texts.h"
#include "core/parts/NumberOrder.h"
#include "tests/support/CaseName.h"

using rennox::core::kFollowsEnd;
using rennox::core::kFollowsName;
using rennox::core::kIsMissing;
using rennox::core::kNameOpens;
using rennox::core::OrderProblem;

namespace {

// The line naming the first break: a file missing from the run, or a row's
// file after the previous row's.
std::string Missing(const std::string& name) { return kNameOpens + name + kIsMissing; }
// name is the later of the two rows, although it comes first in the line.
std::string Follows(const std::string& name, const std::string& previous)
{
    return kNameOpens + name + kFollowsName + previous + kFollowsEnd;
}

struct Rows {
    const char* what;
    std::vector<std::string> paths;
    // No value means that nothing is to be reported, which is not the same as an empty string.
    std::optional<std::string> problem;
};

class OrderOfRows : public ::testing::TestWithParam<Rows> {};

// The whole result is compared, so a row without a problem fails on any text at all, and a list
// with several breaks must name the first.
TEST_P(OrderOfRows, NamesTheFirstProblem) { EXPECT_EQ(OrderProblem(GetParam().paths), GetParam().problem); }

// Files in different folders still form a run, widths may differ from row to row (9, then 10), and
// a run may begin at 0 or 1. A start past one is silent for IMG_0005.jpg, whose number ends the
// name before the extension, but not for a part number such as x.002, which the next suite covers.
INSTANTIATE_TEST_SUITE_P(
    Silent, OrderOfRows,
    ::testing::Values(
        Rows{"photos in order", {"/p/IMG_1.jpg", "/p/IMG_2.jpg"}, {}},
        Rows{"names without numbers", {"/d/a.txt", "/d/b.txt"}, {}}, Rows{"one row", {"/d/x.005"}, {}},
        Rows{"no rows", {}, {}}, Rows{"from zero", {"/d/x.000", "/d/x.001"}, {}},
        Rows{"widths differing", {"/p/IMG_9.jpg", "/p/IMG_10.jpg"}, {}},
        Rows{"unrelated names with digits", {"/d/a1.txt", "/d/b2.txt", "/d/c7.txt"}, {}},
        Rows{"same name in other folders", {"/a/x.001", "/b/x.002", "/c/x.003"}, {}},
        Rows{"one name numbered twice, earlier number counting",
             {"/d/v1-final.txt", "/d/v2-final.txt", "/d/v3-final.txt"},
             {}},
        Rows{"number past 64 bits", {"/d/IMG_18446744073709551615.jpg", "/d/IMG_18446744073709551616.jpg"}, {}},
        Rows{"photos starting past one", {"/p/IMG_0005.jpg", "/p/IMG_0006.jpg"}, {}},
        Rows{"rar parts", {"/d/name.part1.rar", "/d/name.part2.rar", "/d/name.part3.rar"}, {}}),
    rennox::testing::CaseName{});

// A missing number takes the width of the row before it, so 9 followed by 011 lacks IMG_10.jpg;
// ahead of the first row it takes that row's width, so big.05 lacks big.01. If the skipped number
// turns up in a later row, the order is reported and not a gap: 001, 003, 002 names x.003 after
// x.001. Where the last numbers agree, an earlier one counts: v1-2 and v3-2 lack v2-2.
INSTANTIATE_TEST_SUITE_P(
    Asks, OrderOfRows,
    ::testing::Values(
        Rows{"gap", {"/d/x.001", "/d/x.003"}, Missing("x.002")},
        Rows{"first missing", {"/d/x.002", "/d/x.003"}, Missing("x.001")},
        Rows{"first out of its place", {"/d/x.002", "/d/x.001"}, Follows("x.001", "x.002")},
        Rows{"out of order", {"/d/x.001", "/d/x.003", "/d/x.002"}, Follows("x.003", "x.001")},
        Rows{"out of order after a start", {"/d/x.000", "/d/x.002", "/d/x.001"}, Follows("x.002", "x.000")},
        Rows{"swapped", {"/d/x.0", "/d/x.1", "/d/x.3", "/d/x.2"}, Follows("x.3", "x.1")},
        Rows{"backwards", {"/d/x.1", "/d/x.0"}, Follows("x.0", "x.1")},
        Rows{"repeated", {"/d/x.001", "/d/x.001"}, Follows("x.001", "x.001")},
        Rows{"repeated at another width", {"/d/x.001", "/d/x.002", "/d/x.2"}, Follows("x.2", "x.002")},
        Rows{"gap at the previous row s width", {"/p/IMG_9.jpg", "/p/IMG_011.jpg"}, Missing("IMG_10.jpg")},
        Rows{"rar gap", {"/d/name.part1.rar", "/d/name.part3.rar"}, Missing("name.part2.rar")},
        Rows{"stem not UTF-8", {"/d/\xff\xfe-1.bin", "/d/\xff\xfe-3.bin"}, Missing("\xff\xfe-2.bin")},
        Rows{"first above one, kept width", {"/d/big.05", "/d/big.06"}, Missing("big.01")},
        Rows{"earlier number when the last is the same", {"/d/v1-2.txt", "/d/v3-2.txt"}, Missing("v2-2.txt")},
        Rows{"gap past 64 bits",
             {"/d/IMG_18446744073709551615.jpg", "/d/IMG_18446744073709551617.jpg"},
             Missing("IMG_18446744073709551616.jpg")},
        Rows{"rar parts starting past one", {"/d/name.part02.rar", "/d/name.part03.rar"}, Missing("name.part01.rar")}),
    rennox::testing::CaseName{});

}  // namespace

namespace {

using rennox::core::kFilesCounted;
using rennox::core::kPartsOf;
using rennox::core::MixedSplitFiles;

// The line naming one split file among the rows and how many rows it has.
std::string SplitFile(const std::string& whole, int rows)
{
    // whole is the name with its part number taken out: movie.mkv for movie.mkv.001, x.rar for
    // x.part1.rar.
    return kNameOpens + whole + kPartsOf + std::to_string(rows) + kFilesCounted;
}

// Here problem holds one line for each split file, joined by line breaks.
class SplitFilesOfRows : public ::testing::TestWithParam<Rows> {};

TEST_P(SplitFilesOfRows, NameEachWhereThereAreSeveral)
{
    EXPECT_EQ(MixedSplitFiles(GetParam().paths), GetParam().problem);
}

// A single split file is not reported, even across folders, in two widths or among other files.
// From two on, each gets a line with its number of rows, and one row is enough, as for y.rar.
// Order plays no part: a.zip and b.zip interleaved still give 2 and 2.
INSTANTIATE_TEST_SUITE_P(
    Files, SplitFilesOfRows,
    ::testing::Values(Rows{"one split file", {"/d/movie.mkv.001", "/d/movie.mkv.002"}, {}},
                      Rows{"one split file and other files", {"/d/notes.txt", "/d/movie.mkv.001", "/d/IMG_1.jpg"}, {}},
                      Rows{"one split file across folders", {"/a/movie.mkv.001", "/b/movie.mkv.002"}, {}},
                      Rows{"one split file numbered in two widths", {"/d/movie.mkv.1", "/d/movie.mkv.002"}, {}},
                      Rows{"no split files", {"/d/a.txt", "/d/b.txt"}, {}},
                      Rows{"two split files one after the other",
                           {"/d/movie.mkv.001", "/d/movie.mkv.002", "/d/movie.mkv.003", "/d/other.avi.001",
                            "/d/other.avi.002"},
                           SplitFile("movie.mkv", 3) + "\n" + SplitFile("other.avi", 2)},
                      Rows{"two split files interleaved in order",
                           {"/d/a.zip.001", "/d/b.zip.002", "/d/a.zip.002", "/d/b.zip.001"},
                           SplitFile("a.zip", 2) + "\n" + SplitFile("b.zip", 2)},
                      Rows{"rar parts of two archives",
                           {"/d/x.part1.rar", "/d/x.part2.rar", "/d/y.part1.rar"},
                           SplitFile("x.rar", 2) + "\n" + SplitFile("y.rar", 1)},
                      Rows{"three split files among other files",
                           {"/d/readme.txt", "/d/a.001", "/e/b.7z.001", "/d/c.part01.rar"},
                           SplitFile("a", 1) + "\n" + SplitFile("b.7z", 1) + "\n" + SplitFile("c.rar", 1)}),
    rennox::testing::CaseName{});

}  // namespace
