/*
 * Gives lists of row paths to OrderProblem and compares the line it returns, or the lack of one,
 * with what is expected. Two tables share the one test: Silent holds rows that must raise no
 * question, Asks those whose first break must be named. Missing and Follows build the expected
 * lines from the same text constants the join's question uses, so the cases state bare file names
 * and leave the wording to one place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/NumberOrder.h"
#include "core/Texts.h"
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
// The later row's file is given first: Follows("x.001", "x.002") says that x.001 comes after
// x.002.
std::string Follows(const std::string& name, const std::string& previous)
{
    return kNameOpens + name + kFollowsName + previous + kFollowsEnd;
}

struct Rows {
    const char* what;
    std::vector<std::string> paths;
    // Empty when the rows must raise no question.
    std::optional<std::string> problem;
};

class OrderOfRows : public ::testing::TestWithParam<Rows> {};

TEST_P(OrderOfRows, NamesTheFirstProblem) { EXPECT_EQ(OrderProblem(GetParam().paths), GetParam().problem); }

// Numbers count by value, so 9 to 10 is a step of one despite the widths. Where the last text is
// the same, an earlier number counts, as in v1-final to v3-final. a1, b2 and c7 differ outside
// their numbers and form no run, so the jump to 7 goes unreported. 18446744073709551615 is the
// largest 64-bit value; the row after it needs digits that no such integer holds.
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

// A skipped number is missing when no row has it: 1, 3 asks for x.002, whereas 1, 3, 2 reports
// x.003 after x.001, since x.002 is there. The missing name takes the width of the row before it,
// so IMG_9 and IMG_011 ask for IMG_10. A run whose first number is above one asks for its first
// part, as big.05 does for big.01, though the photos from IMG_0005 on in the table above pass.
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
