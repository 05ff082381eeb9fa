#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/NumberOrder.h"
#include "tests/support/CaseName.h"

using rennox::core::OrderProblem;

namespace {

struct Rows {
    const char* what;
    std::vector<std::string> paths;
    std::optional<std::string> problem;
};

class OrderOfRows : public ::testing::TestWithParam<Rows> {};

TEST_P(OrderOfRows, NamesTheFirstProblem) { EXPECT_EQ(OrderProblem(GetParam().paths), GetParam().problem); }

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

INSTANTIATE_TEST_SUITE_P(
    Asks, OrderOfRows,
    ::testing::Values(
        Rows{"gap", {"/d/x.001", "/d/x.003"}, "「x.002」がありません"},
        Rows{"first missing", {"/d/x.002", "/d/x.003"}, "「x.001」がありません"},
        Rows{"first out of its place", {"/d/x.002", "/d/x.001"}, "「x.001」が「x.002」の次にあります"},
        Rows{"out of order", {"/d/x.001", "/d/x.003", "/d/x.002"}, "「x.003」が「x.001」の次にあります"},
        Rows{"out of order after a start", {"/d/x.000", "/d/x.002", "/d/x.001"}, "「x.002」が「x.000」の次にあります"},
        Rows{"swapped", {"/d/x.0", "/d/x.1", "/d/x.3", "/d/x.2"}, "「x.3」が「x.1」の次にあります"},
        Rows{"backwards", {"/d/x.1", "/d/x.0"}, "「x.0」が「x.1」の次にあります"},
        Rows{"repeated", {"/d/x.001", "/d/x.001"}, "「x.001」が「x.001」の次にあります"},
        Rows{"repeated at another width", {"/d/x.001", "/d/x.002", "/d/x.2"}, "「x.2」が「x.002」の次にあります"},
        Rows{"gap at the previous row s width", {"/p/IMG_9.jpg", "/p/IMG_011.jpg"}, "「IMG_10.jpg」がありません"},
        Rows{"rar gap", {"/d/name.part1.rar", "/d/name.part3.rar"}, "「name.part2.rar」がありません"},
        Rows{"stem not UTF-8", {"/d/\xff\xfe-1.bin", "/d/\xff\xfe-3.bin"}, "「\xff\xfe-2.bin」がありません"},
        Rows{"first above one, kept width", {"/d/big.05", "/d/big.06"}, "「big.01」がありません"},
        Rows{"earlier number when the last is the same", {"/d/v1-2.txt", "/d/v3-2.txt"}, "「v2-2.txt」がありません"},
        Rows{"gap past 64 bits",
             {"/d/IMG_18446744073709551615.jpg", "/d/IMG_18446744073709551617.jpg"},
             "「IMG_18446744073709551616.jpg」がありません"},
        Rows{"rar parts starting past one",
             {"/d/name.part02.rar", "/d/name.part03.rar"},
             "「name.part01.rar」がありません"}),
    rennox::testing::CaseName{});

}  // namespace
