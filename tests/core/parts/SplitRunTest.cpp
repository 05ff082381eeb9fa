/*
 * Checks how the parts of a split file are found from one of them, and the digit arithmetic on
 * part numbers. SplitRun fills a temp folder from a Folder row, calls FindPartRun on one name and
 * compares the run, the missing part and the unfit entry. The decimal tests cover NextDecimal,
 * PreviousDecimal and CompareDecimal, which take numbers as digit texts and so are not bound to
 * the range of an integer type.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "core/parts/DecimalText.h"
#include "core/parts/PartNames.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

using rennox::core::FindPartRun;
using rennox::testing::TempDir;

namespace {

struct Folder {
    const char* what;
    // Written before the entries in others, each with one byte of content.
    std::vector<std::string> files;
    // Entries that are no regular files: "name/" a folder, "name->target" a
    // link, "name|" a FIFO, "name!" a device like /dev/null.
    std::vector<std::string> others;
    // The name the search starts from; it may lie anywhere in the set.
    std::string given;
    // Expected in ascending order of part number, with given among them.
    std::vector<std::string> run;
    // The absent part that should be named, or empty if there is none to name.
    std::string missing;
    // A name in the gap that exists but cannot serve as a part, such as a FIFO. Rows that set it
    // expect missing to be empty, because the name is taken.
    std::string unfit = {};
};

class SplitRun : public ::testing::TestWithParam<Folder> {};

TEST_P(SplitRun, FindsTheRunAndTheFirstGap)
{
    const Folder& folder = GetParam();
    const TempDir dir;
    for (const std::string& name : folder.files)
        dir.Write(name, "x");
    for (const std::string& other : folder.others) {
        // Drops the one-character marker. A link entry has no marker at its end and does not use
        // this; it is split at its arrow further down.
        const std::string name = other.substr(0, other.size() - 1);
        if (other.ends_with('/')) {
            std::filesystem::create_directory(dir / other);
        } else if (other.ends_with('|')) {
            ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
        } else if (other.ends_with('!')) {
            // Making a device node needs a privilege that an ordinary user lacks, so the case is
            // then skipped rather than failed.
            if (::mknod((dir / name).c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
                GTEST_SKIP() << "cannot make a device: " << std::strerror(errno);
        } else {
            // The link's name stands before the arrow and its target after it. A target such as
            // "l.003" stays relative and so resolves within the temp folder, while "/dev/null" is
            // used as it stands.
            const std::size_t arrow = other.find("->");
            std::filesystem::create_symlink(other.substr(arrow + 2), dir / other.substr(0, arrow));
        }
    }

    const rennox::core::PartRun found = FindPartRun(dir / folder.given);

    // FindPartRun returns full paths, so the expected names are joined to the folder before the
    // comparison.
    std::vector<std::string> run;
    for (const std::string& name : folder.run)
        run.push_back(dir / name);
    EXPECT_EQ(found.paths, run);
    // An empty name has to stay empty; joined to the folder it would become a path and no longer
    // match an empty result.
    EXPECT_EQ(found.missing, folder.missing.empty() ? std::string() : dir / folder.missing);
    EXPECT_EQ(found.unfit, folder.unfit.empty() ? std::string() : dir / folder.unfit);
}

// The run grows from the given part in both directions until a number is absent. A gap counts only
// if parts lie beyond it, and the one above goes first: from m.004, m.005 is named and m.002 is
// not. With nothing above, the gap below is named, as movie.mkv.003 from part 005, while b.003 and
// b.004 alone name none. Another width or spelling stays out: x.1 is no part of the x.001 run, nor
// Name.part04.rar of the one in capitals.
INSTANTIATE_TEST_SUITE_P(
    Folders, SplitRun,
    ::testing::Values(
        Folder{"complete set from its middle",
               {"x.7z.001", "x.7z.002", "x.7z.003", "x.7z", "x.7z.txt"},
               {},
               "x.7z.002",
               {"x.7z.001", "x.7z.002", "x.7z.003"},
               {}},
        Folder{"starting at zero",
               {"backup.0", "backup.1", "backup.2"},
               {},
               "backup.2",
               {"backup.0", "backup.1", "backup.2"},
               {}},
        Folder{"gap with parts above",
               {"movie.mkv.001", "movie.mkv.002", "movie.mkv.004", "movie.mkv.005"},
               {},
               "movie.mkv.001",
               {"movie.mkv.001", "movie.mkv.002"},
               "movie.mkv.003"},
        Folder{"gap with parts above and below",
               {"m.001", "m.003", "m.004", "m.006"},
               {},
               "m.004",
               {"m.003", "m.004"},
               "m.005"},
        Folder{"gap only below",
               {"movie.mkv.001", "movie.mkv.002", "movie.mkv.004", "movie.mkv.005"},
               {},
               "movie.mkv.005",
               {"movie.mkv.004", "movie.mkv.005"},
               "movie.mkv.003"},
        Folder{"first parts missing", {"b.003", "b.004"}, {}, "b.003", {"b.003", "b.004"}, {}},
        Folder{"rar parts",
               {"name.part1.rar", "name.part2.rar", "name.part3.rar", "name.part2.zip", "name.part4.rar.txt"},
               {},
               "name.part3.rar",
               {"name.part1.rar", "name.part2.rar", "name.part3.rar"},
               {}},
        Folder{"rar parts in capitals with zeros",
               {"Name.PART01.rar", "Name.PART02.rar", "Name.PART03.rar", "Name.part04.rar"},
               {},
               "Name.PART01.rar",
               {"Name.PART01.rar", "Name.PART02.rar", "Name.PART03.rar"},
               {}},
        Folder{
            "rar parts with a gap", {"a.part1.rar", "a.part3.rar"}, {}, "a.part1.rar", {"a.part1.rar"}, "a.part2.rar"},
        Folder{
            "other widths left out", {"x.1", "x.2", "x.001", "x.002", "x.0003"}, {}, "x.001", {"x.001", "x.002"}, {}},
        Folder{"narrow number left alone", {"x.1", "x.001", "x.002"}, {}, "x.1", {"x.1"}, {}},
        Folder{"numbers beyond any integer",
               {"big.99999999999999999999998", "big.99999999999999999999999"},
               {},
               "big.99999999999999999999998",
               {"big.99999999999999999999998", "big.99999999999999999999999"},
               {}},
        Folder{"photos stay alone",
               {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"},
               {},
               "IMG_0002.jpg",
               {"IMG_0002.jpg"},
               {}},
        Folder{"episodes stay alone", {"s01e05.mkv", "s01e06.mkv"}, {}, "s01e05.mkv", {"s01e05.mkv"}, {}},
        Folder{"word part without a dot", {"part1.rar", "part2.rar"}, {}, "part1.rar", {"part1.rar"}, {}},
        Folder{"hidden file", {".001", ".002"}, {}, ".001", {".001"}, {}},
        Folder{"not a part", {"notes.txt", "notes.txt.001"}, {}, "notes.txt", {"notes.txt"}, {}},
        Folder{"split without numbers", {"xaa", "xab"}, {}, "xaa", {"xaa"}, {}},
        Folder{"names that are not UTF-8",
               {"\xff\xfe.001", "\xff\xfe.002", "\xff\xfd.003"},
               {},
               "\xff\xfe.001",
               {"\xff\xfe.001", "\xff\xfe.002"},
               {}},
        Folder{"links to files count, folders and dangling links do not",
               {"l.001", "target"},
               {"l.002->target", "l.003/", "l.004->nowhere", "l.005->l.003"},
               "l.001",
               {"l.001", "l.002"},
               {}},
        Folder{"a FIFO in the gap is no missing part", {"f.001", "f.003"}, {"f.002|"}, "f.001", {"f.001"}, {}, "f.002"},
        Folder{"a folder in the gap below", {"d.001", "d.003"}, {"d.002/"}, "d.003", {"d.003"}, {}, "d.002"},
        Folder{"a device in the gap", {"n.001", "n.003"}, {"n.002!"}, "n.001", {"n.001"}, {}, "n.002"},
        Folder{
            "a link to a device in the gap", {"v.001", "v.003"}, {"v.002->/dev/null"}, "v.001", {"v.001"}, {}, "v.002"},
        Folder{"a link to nowhere in the gap", {"k.001", "k.003"}, {"k.002->nowhere"}, "k.001", {"k.001"}, {}, "k.002"},
        Folder{"a FIFO past the run's end is left alone",
               {"e.001", "e.002"},
               {"e.003|"},
               "e.001",
               {"e.001", "e.002"},
               {}}),
    rennox::testing::CaseName{});

struct Arithmetic {
    const char* what;
    std::string digits;
    std::string next;
    // Empty where there is no lower number, as for zero.
    std::string previous;
};

class DecimalSteps : public ::testing::TestWithParam<Arithmetic> {};

TEST_P(DecimalSteps, OneUpAndOneDown)
{
    const Arithmetic& step = GetParam();
    // With the text's own length passed in, leading zeros are kept: 019 gives 020. A carry out of
    // the top digit makes the text longer: 999 gives 1000.
    EXPECT_EQ(rennox::core::NextDecimal(step.digits, step.digits.size()), step.next);
    // Borrowing keeps the width too: 100 gives 099, not 99.
    EXPECT_EQ(rennox::core::PreviousDecimal(step.digits), step.previous);
    // Guards the widening case above all: as plain text, 999 would sort after 1000.
    EXPECT_LT(rennox::core::CompareDecimal(step.digits, step.next), 0);
}

// The last row has twenty digits and lies above 18,446,744,073,709,551,615, the largest unsigned
// 64-bit value, so arithmetic on a built-in 64-bit integer would fail it.
INSTANTIATE_TEST_SUITE_P(Numbers, DecimalSteps,
                         ::testing::Values(Arithmetic{"zero", "000", "001", ""},
                                           Arithmetic{"carry", "019", "020", "018"},
                                           Arithmetic{"borrow", "100", "101", "099"},
                                           Arithmetic{"widening", "999", "1000", "998"},
                                           Arithmetic{"beyond 64 bits", "99999999999999999999", "100000000000000000000",
                                                      "99999999999999999998"}),
                         rennox::testing::CaseName{});

TEST(DecimalCompare, ByValueWhateverTheWidth)
{
    EXPECT_LT(rennox::core::CompareDecimal("9", "10"), 0);
    // Leading zeros add no value, so two different texts can compare as equal. Equal here means
    // the same number, not the same file name.
    EXPECT_EQ(rennox::core::CompareDecimal("0010", "10"), 0);
    EXPECT_EQ(rennox::core::CompareDecimal("000", "0"), 0);
    EXPECT_GT(rennox::core::CompareDecimal("21", "3"), 0);
    // At equal width the first differing digit decides, here 1 against 2, whatever follows it.
    EXPECT_LT(rennox::core::CompareDecimal("0199", "0200"), 0);
}

}  // namespace
