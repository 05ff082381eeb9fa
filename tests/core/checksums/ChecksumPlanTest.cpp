/*
 * Writes real checksum files into temporary folders, asks the planner which digests apply to a
 * join and its parts, and compares the answer with literals. A table of cases flattens each plan
 * to text with the temporary folder's path cut off, so that expected plans can be spelled out by
 * hand. A fixture with two fixed sources covers what a table of bytes cannot express: links,
 * pipes, permissions, size limits and peak memory. The last table checks which split parts are
 * reported as missing from a list of sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/checksums/ChecksumFile.h"
#include "core/checksums/ChecksumPlan.h"
#include "core/messages/PathListMessage.h"
#include "tests/core/checksums/ChecksumDigests.h"
#include "tests/support/AsNobody.h"
#include "tests/support/CaseName.h"
#include "tests/support/ErrorWords.h"
#include "tests/support/TempDir.h"

using rennox::core::ChecksumPlan;
using rennox::core::ChecksumTarget;
using rennox::core::PlanChecksums;
using namespace rennox::testing;

namespace {

// A target as text, its checksum file's path relative to `base`.
std::string Shown(const std::optional<ChecksumTarget>& target, const std::string& base)
{
    if (!target)
        return "none";
    // Lower case, whatever the checksum file used: the cases write 89A33E4A and expect 89a33e4a.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Taken as unsigned char so that the shift cannot give a negative index: byte 0x89 shifts to 8
    // and masks to 9, giving "89".
    for (const unsigned char byte : target->digest)
        hex += std::string{kDigits[byte >> 4], kDigits[byte & 15]};
    // The slash is part of the match, so a folder whose name merely begins with the base's is not
    // cut. A path outside the base is shown in full.
    const std::string file = target->checksumFile.starts_with(base + "/") ? target->checksumFile.substr(base.size() + 1)
                                                                          : target->checksumFile;
    // The size appears only where the checksum file gave one, as in "CRC32 89a33e4a size 8 from
    // src/movie.crc".
    return std::string(rennox::platform::AlgorithmName(target->algorithm)) + " " + hex
           + (target->size ? " size " + std::to_string(*target->size) : "") + " from " + file;
}

// A plan reduced to text for comparing and printing. The plan's count of unlisted entries is not
// carried over, so a test that cares about it must look at the plan itself.
struct Shape {
    std::string whole;
    // One text for each source, in the order the sources were given, with "none" holding the place
    // of a source without a checksum.
    std::vector<std::string> parts;
    // A malformed or contradictory file is expected here only if its name or its entries concern
    // the join: junk in src/movie.mkv.001.sfv is listed, junk in src/b.sfv is not.
    std::vector<std::string> ignored;
    // Entries leading elsewhere: "checksum file: entry".
    std::vector<std::string> elsewhere = {};

    // Vectors compare element by element, so order counts. In the cases below, ignored files of
    // the sources' folder come before those of the output's folder.
    bool operator==(const Shape&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Shape; without it a failed comparison would show raw bytes.
void PrintTo(const Shape& shape, std::ostream* os)
{
    *os << "whole: " << shape.whole << "; parts:";
    for (const std::string& part : shape.parts)
        *os << " [" << part << "]";
    *os << "; ignored:";
    for (const std::string& file : shape.ignored)
        *os << " " << file;
    *os << "; elsewhere:";
    for (const std::string& entry : shape.elsewhere)
        *os << " [" << entry << "]";
}

Shape ShapeOf(const ChecksumPlan& plan, const std::string& base)
{
    // Only the first three members are given; the entries leading elsewhere start empty through
    // their default, which also lets most expected shapes leave them out.
    Shape shape{Shown(plan.whole, base), {}, {}};
    for (const auto& part : plan.parts)
        shape.parts.push_back(Shown(part, base));
    // Cutting at the front also works for entries that carry a reason after the path.
    for (const std::string& file : plan.ignored)
        shape.ignored.push_back(file.starts_with(base + "/") ? file.substr(base.size() + 1) : file);
    for (const std::string& entry : plan.elsewhere)
        shape.elsewhere.push_back(entry.starts_with(base + "/") ? entry.substr(base.size() + 1) : entry);
    return shape;
}

// Sources are made in "src", each of four bytes; other files where their
// relative path says, "<dir>" in their bytes standing for the test's folder.
struct Folders {
    const char* what;
    // Bare file names; their order is the order of the parts in the expected shape.
    std::vector<std::string> sources;
    // Relative to the test's folder. The output is only named to the planner and is not created by
    // the test.
    std::string output;
    // Pairs of relative path and bytes. They are written in this order, but the plan's order does
    // not follow it.
    std::vector<std::pair<std::string, std::string>> files;
    Shape expected;
};

// Prints the case's description alone, which keeps the file contents out of the test listing.
void PrintTo(const Folders& folders, std::ostream* os) { *os << folders.what; }

class ChecksumPlanFolders : public ::testing::TestWithParam<Folders> {};

TEST_P(ChecksumPlanFolders, TakeWhatApplies)
{
    const Folders& folders = GetParam();
    const TempDir dir;
    // Both folders are made even if a case writes nothing into one of them, so no case depends on
    // a missing folder by accident.
    std::filesystem::create_directory(dir / "src");
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> sources;
    // The four bytes matter for the size cases: two sources join to 8 bytes, so an entry with
    // size=8 is taken for the whole, while size=9 is held to describe another file.
    for (const std::string& name : folders.sources)
        sources.push_back(dir.Write("src/" + name, "abcd"));
    for (const auto& [path, bytes] : folders.files) {
        // Lets a case place files in further folders, such as "old" or "src/sub"; a folder that is
        // already there is left as it is.
        std::filesystem::create_directories(std::filesystem::path(dir / path).parent_path());
        std::string written = bytes;
        // The mark "<dir>" is five characters long, hence the 5. The search goes on from where the
        // path was put in, so several marks in one file are all replaced.
        for (std::size_t at = written.find("<dir>"); at != std::string::npos; at = written.find("<dir>", at))
            written.replace(at, 5, dir.path());
        dir.Write(path, written);
    }

    // The whole can be named by the output's name or by the name the sources share: movie.mkv.001
    // and movie.mkv.002 give movie.mkv, name.part1.rar and name.part2.rar give name.rar. Sources
    // of different stems share no name, so only the output's name counts.
    const ChecksumPlan plan = PlanChecksums(dir / folders.output, sources);

    EXPECT_EQ(ShapeOf(plan, dir.path()), folders.expected);
}

// Used for parts and whole alike, since planning matches names and sizes and does not hash the
// sources. Upper case here and lower case in the expected texts shows that either is read.
const std::string kCrcLine = "89A33E4A";

// SHA-256 is preferred to MD5 and MD5 to CRC32, separately for each target. When equally strong
// files disagree on a target, it gets nothing, not even a weaker digest, and those files lose all
// their entries. In "two files disagree on a part", a.md5 and b.md5 clash on part 001, so it has
// none although c.sfv names it; part 002 loses the undisputed entry of a.md5 and falls back to the
// CRC32 of c.sfv. When files agree, the sources' folder is credited before the output's.
INSTANTIATE_TEST_SUITE_P(
    Plans, ChecksumPlanFolders,
    ::testing::Values(
        Folders{"no checksum files",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/notes.txt", "x"}, {"out/movie.nfo", "x"}},
                {"none", {"none", "none"}, {}}},
        Folders{"whole by the output's name",
                {"a.bin", "b.bin"},
                "out/joined.bin",
                {{"out/joined.bin.sha256", kSha256 + "  joined.bin\n"}},
                {"SHA-256 " + kSha256 + " from out/joined.bin.sha256", {"none", "none"}, {}}},
        Folders{"whole by the parts' stem",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie_CAT.mkv",
                {{"src/movie.sfv", "movie.mkv " + kCrcLine + "\n"}},
                {"CRC32 89a33e4a from src/movie.sfv", {"none", "none"}, {}}},
        Folders{"whole by a part-numbered stem",
                {"name.part1.rar", "name.part2.rar"},
                "out/x.rar",
                {{"src/MD5SUMS", kMd5A + "  name.rar\n" + kMd5B + "  name.part1.rar\n"}},
                {"MD5 " + kMd5A + " from src/MD5SUMS", {"MD5 " + kMd5B + " from src/MD5SUMS", "none"}, {}}},
        Folders{"no stem when the sources are no one run",
                {"movie.mkv.001", "other.mkv.002"},
                "out/x.mkv",
                {{"src/movie.sfv", "movie.mkv " + kCrcLine + "\nother.mkv " + kCrcLine + "\n"}},
                {"none", {"none", "none"}, {}}},
        Folders{"whole with the size of the join",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/movie.crc", "filename=movie.mkv\nsize=8\ncrc32=" + kCrcLine + "\n"}},
                {"CRC32 89a33e4a size 8 from src/movie.crc", {"none", "none"}, {}}},
        Folders{"whole of another size is some other file",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/movie.crc", "filename=movie.mkv\nsize=9\ncrc32=" + kCrcLine + "\n"}},
                {"none", {"none", "none"}, {}}},
        Folders{"parts with their sizes",
                {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"},
                "out/movie.mkv",
                {{"src/movie.mkv.002.crc", "filename=movie.mkv.002\nsize=4\ncrc32=" + kCrcLine + "\n"},
                 {"src/parts.sfv", "movie.mkv.001 " + kCrcLine + "\n"}},
                {"none",
                 {"CRC32 89a33e4a from src/parts.sfv", "CRC32 89a33e4a size 4 from src/movie.mkv.002.crc", "none"},
                 {}}},
        Folders{"parts only where the checksum file is",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"out/parts.sfv", "movie.mkv.001 " + kCrcLine + "\n"}},
                {"none", {"none", "none"}, {}}},
        Folders{"the strongest wins",
                {"movie.mkv.001", "movie.mkv.002"},
                "src/movie.mkv",
                {{"src/a.sfv", "movie.mkv.001 " + kCrcLine + "\nmovie.mkv " + kCrcLine + "\n"},
                 {"src/b.sha256", kSha256 + " *movie.mkv.001\n"},
                 {"src/c.md5", kMd5A + "  movie.mkv.001\n" + kMd5A + "  movie.mkv\n"}},
                {"MD5 " + kMd5A + " from src/c.md5", {"SHA-256 " + kSha256 + " from src/b.sha256", "none"}, {}}},
        Folders{"two files disagree on a part",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.md5", kMd5A + "  movie.mkv.001\n" + kMd5A + "  movie.mkv.002\n"},
                 {"src/b.md5", kMd5B + "  movie.mkv.001\n"},
                 {"src/c.sfv", "movie.mkv.001 " + kCrcLine + "\nmovie.mkv.002 " + kCrcLine + "\n"}},
                {"none", {"none", "CRC32 89a33e4a from src/c.sfv"}, {"src/a.md5", "src/b.md5"}}},
        Folders{"the output's folder disagrees with the sources'",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.sha256", kSha256 + "  movie.mkv\n"},
                 {"out/movie.mkv.sha256", "0" + kSha256.substr(1) + "  movie.mkv\n"}},
                {"none", {"none", "none"}, {"src/a.sha256", "out/movie.mkv.sha256"}}},
        Folders{"agreeing files",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.sha256", kSha256 + "  movie.mkv\n"}, {"out/SHA256SUMS", "SHA256 (movie.mkv) = " + kSha256}},
                {"SHA-256 " + kSha256 + " from src/a.sha256", {"none", "none"}, {}}},
        Folders{"one file names the whole twice over",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/joined.mkv",
                {{"src/a.md5", kMd5A + "  movie.mkv\n" + kMd5B + "  joined.mkv\n"}},
                {"none", {"none", "none"}, {"src/a.md5"}}},
        Folders{"self-contradicting and unreadable files",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.md5", kMd5A + "  movie.mkv.001\n" + kMd5B + "  movie.mkv.001\n"},
                 {"src/movie.mkv.001.sfv", "\x89PNG\r\n\x1A\n"},
                 {"out/movie.mkv.sha1", ""},
                 {"src/d.sfv", "movie.mkv.002 " + kCrcLine + "\n"}},
                {"none",
                 {"none", "CRC32 89a33e4a from src/d.sfv"},
                 {"src/a.md5", "src/movie.mkv.001.sfv", "out/movie.mkv.sha1"}}},
        Folders{"unusable files that name nothing of the join go unsaid",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/b.sfv", "\x89PNG\r\n\x1A\n"},
                 {"out/c.sha1", ""},
                 {"src/SHA256SUMS", "not a checksum\n"},
                 {"src/other.iso.sha256", kMd5A + "\n"},
                 {"src/other.crc", "filename=other.iso\ncrc32=1\ncrc32=2\n"},
                 {"out/e.md5", kMd5A + "  other.iso\n" + kMd5B + "  other.iso\n"}},
                {"none", {"none", "none"}, {}}},
        Folders{"a bare digest of the whole beside the parts",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/joined.mkv",
                {{"src/movie.mkv.sha256", kSha256 + "\n"}, {"src/other.iso.sha256", kSha256 + "\n"}},
                {"SHA-256 " + kSha256 + " from src/movie.mkv.sha256", {"none", "none"}, {}}},
        Folders{"a bare digest of the output beside it, blanks after it",
                {"a.bin", "b.bin"},
                "out/joined.bin",
                {{"out/joined.bin.md5", kMd5A + "  \r\n\t"}},
                {"MD5 " + kMd5A + " from out/joined.bin.md5", {"none", "none"}, {}}},
        Folders{"a bare digest of a part",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/movie.mkv.002.sha1", kSha1}},
                {"none", {"none", "SHA-1 " + kSha1 + " from src/movie.mkv.002.sha1"}, {}}},
        Folders{"a bare digest of the wrong length for the whole is named",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/movie.mkv.sha512", kSha256 + "\n"}},
                {"none", {"none", "none"}, {"src/movie.mkv.sha512"}}},
        Folders{"contradictions about other files are no concern",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.md5", kMd5A + "  other.bin\n" + kMd5A + "  movie.mkv.001\n" + kMd5B + "  other.bin\n"}},
                {"none", {"MD5 " + kMd5A + " from src/a.md5", "none"}, {}}},
        Folders{"parts through other spellings of their folder",
                {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"},
                "out/movie.mkv",
                {{"src/SHA256SUMS", kSha256 + "  ../src/movie.mkv.001\n" + kSha256 + "  <dir>/src/movie.mkv.002\n"},
                 {"out/parts.md5", kMd5A + "  ../src/./movie.mkv.003\n"}},
                {"none",
                 {"SHA-256 " + kSha256 + " from src/SHA256SUMS", "SHA-256 " + kSha256 + " from src/SHA256SUMS",
                  "MD5 " + kMd5A + " from out/parts.md5"},
                 {}}},
        Folders{"the whole through another spelling of the output's folder",
                {"a.bin", "b.bin"},
                "out/joined.bin",
                {{"src/SHA256SUMS", kSha256 + "  ../out/joined.bin\n"}},
                {"SHA-256 " + kSha256 + " from src/SHA256SUMS", {"none", "none"}, {}}},
        Folders{"the parts' name in the sources' folder, from the output's",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/x.mkv",
                {{"out/MD5SUMS", kMd5A + "  <dir>/src/movie.mkv\n"}},
                {"MD5 " + kMd5A + " from out/MD5SUMS", {"none", "none"}, {}}},
        Folders{"a source's name leading elsewhere is listed",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"old/movie.mkv.001", "abcd"},
                 {"src/SHA256SUMS", kSha256 + "  ../old/movie.mkv.001\n" + kSha256 + "  gone/movie.mkv.002\n" + kSha256
                                        + "  ../old/movie.mkv\n" + kSha256 + "  movie.mkv.002\n"}},
                {"none",
                 {"none", "SHA-256 " + kSha256 + " from src/SHA256SUMS"},
                 {},
                 {"src/SHA256SUMS: ../old/movie.mkv.001", "src/SHA256SUMS: gone/movie.mkv.002",
                  "src/SHA256SUMS: ../old/movie.mkv"}}},
        Folders{"other files through folders are unrelated",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/sub/notes.txt", "x"},
                 {"src/SHA256SUMS", kSha256 + "  sub/notes.txt\n" + kSha256 + "  ../elsewhere/other.iso\n"}},
                {"none", {"none", "none"}, {}}},
        Folders{"two spellings of one part disagree",
                {"movie.mkv.001", "movie.mkv.002"},
                "out/movie.mkv",
                {{"src/a.md5", kMd5A + "  movie.mkv.001\n" + kMd5B + "  ../src/movie.mkv.001\n"},
                 {"src/b.sfv", "movie.mkv.002 " + kCrcLine + "\n"}},
                {"none", {"none", "CRC32 89a33e4a from src/b.sfv"}, {"src/a.md5"}}}),
    rennox::testing::CaseName{});

// Two sources and the output share one folder here, so there is a single folder to search.
// GoogleTest builds a new fixture for each test, which gives each its own temporary folder.
class ChecksumPlanFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The paths returned by Write are kept, as they are what the planner is given as sources.
        first = dir.Write("movie.mkv.001", "abcd");
        second = dir.Write("movie.mkv.002", "efgh");
    }

    // Runs the planner on the folder as it stands, so a test has to put its checksum files in
    // place before calling this.
    ChecksumPlan Plan() const { return PlanChecksums(dir / "movie.mkv", {first, second}); }

    const TempDir dir;
    std::string first;
    std::string second;
};

TEST_F(ChecksumPlanFiles, ReadsTheSourcesFolderOnceWhenTheOutputIsThere)
{
    // Junk, but named after the output, so it is reported as ignored and can serve to count how
    // often the folder was read.
    dir.Write("movie.mkv.sfv", "junk");
    dir.Write("movie.sfv", "movie.mkv.001 " + kCrcLine + "\n");
    // The same folder in another spelling. Comparing the two folders as plain text would take them
    // for different ones and read the files twice.
    const ChecksumPlan plan = PlanChecksums(dir.path() + "/./movie.mkv", {first, second});
    // Exactly one entry: a second reading would list the file again.
    EXPECT_EQ(plan.ignored, std::vector<std::string>{dir / "movie.mkv.sfv"});
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(plan.parts[0]);
    EXPECT_EQ(plan.parts[0]->checksumFile, dir / "movie.sfv");
}

TEST_F(ChecksumPlanFiles, PassesOverFoldersOfChecksumNames)
{
    std::filesystem::create_directory(dir / "old.sfv");
    // The link leads to a folder too, so both kinds are covered; neither is read, and neither is
    // reported as ignored.
    std::filesystem::create_directory_symlink(dir / "old.sfv", dir / "older.md5");
    EXPECT_EQ(ShapeOf(Plan(), dir.path()), (Shape{"none", {"none", "none"}, {}}));
}

TEST_F(ChecksumPlanFiles, FollowsLinksToChecksumFiles)
{
    // Has to outlive the call to the planner, since the link points into it.
    const TempDir elsewhere;
    std::filesystem::create_symlink(elsewhere.Write("movie.sha256", kSha256 + "  movie.mkv\n"), dir / "movie.sha256");
    const ChecksumPlan plan = Plan();
    ASSERT_TRUE(plan.whole);
    // The link's own path is reported, not its target's, and the name movie.mkv inside is resolved
    // against the folder holding the link.
    EXPECT_EQ(plan.whole->checksumFile, dir / "movie.sha256");
}

TEST_F(ChecksumPlanFiles, IgnoresWhatIsNoRegularFileWithoutWaiting)
{
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // planner that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((dir / "x.sfv").c_str(), 0644), 0);
    // Reading this device never reaches an end, so it has to be recognised by its kind and not by
    // its content.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.md5");
    // The target does not exist, so looking at the file fails with ENOENT.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.sfv");
    dir.Write("movie.sfv", "movie.mkv.002 " + kCrcLine + "\n");
    const ChecksumPlan plan = Plan();
    // Listed by name, not in the order they were made. Only the link that failed with a system
    // error carries a reason; the pipe and the device are given as bare paths.
    EXPECT_EQ(plan.ignored,
              (std::vector<std::string>{dir / "dangling.sfv: " + Words(ENOENT), dir / "x.sfv", dir / "zero.md5"}));
    EXPECT_FALSE(plan.parts[0]);
    // The good file sorts between the bad ones, which shows that an ignored file does not end the
    // search.
    EXPECT_TRUE(plan.parts[1]);
}

TEST_F(ChecksumPlanFiles, IgnoresFilesTooLargeToRead)
{
    const std::string large = dir.Write("large.sfv", "movie.mkv.001 " + kCrcLine + "\n");
    // 5 << 20 is 5 MiB. Growing a file with truncate fills it with zero bytes, so the valid first
    // line remains and only the size can be the cause. The number has to stay above
    // kLargestChecksumFile.
    ASSERT_EQ(::truncate(large.c_str(), 5 << 20), 0);
    const std::string limit = dir.Write("limit.sfv", "movie.mkv.002 " + kCrcLine + "\n");
    // Exactly the limit, which is still allowed; the zero bytes after the first line do not keep
    // that line from applying.
    ASSERT_EQ(::truncate(limit.c_str(), off_t(rennox::core::kLargestChecksumFile)), 0);
    const ChecksumPlan plan = Plan();
    EXPECT_EQ(plan.ignored, std::vector<std::string>{large});
    EXPECT_FALSE(plan.parts[0]);
    ASSERT_TRUE(plan.parts[1]);
    EXPECT_EQ(plan.parts[1]->checksumFile, limit);
}

TEST_F(ChecksumPlanFiles, IgnoresFilesTheUserMayNotRead)
{
    // A non-empty text is the reason the user cannot be changed; the test is then skipped and not
    // failed.
    if (const std::string reason = rennox::testing::CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    // The other user needs to list and enter the folder, so that only the closed file is out of
    // reach.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string closed = dir.Write("closed.sha256", kSha256 + "  movie.mkv\n");
    // Mode 0 does not stop root from reading, which is why the planner is run as another user
    // below.
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    dir.Write("open.sfv", "movie.mkv " + kCrcLine + "\n");
    EXPECT_TRUE(rennox::testing::RunAsNobody([&] {
        const ChecksumPlan plan = Plan();
        EXPECT_EQ(plan.ignored, std::vector<std::string>{closed + ": " + Words(EACCES)});
        // On failure this returns from the lambda only, which works because the lambda returns
        // nothing.
        ASSERT_TRUE(plan.whole);
        // The closed file holds the stronger digest for the same name, so getting CRC32 proves
        // that the plan fell back to the readable file.
        EXPECT_EQ(plan.whole->algorithm, rennox::platform::HashAlgorithm::Crc32);
    }));
}

// The nth line of a checksum file, line end included.
using LineMaker = std::function<std::string(std::size_t n)>;

// Exactly `size` bytes of checksum lines: `first`, then `line`'s while they
// fit, then one that no layout reads.
std::string ChecksumLines(const std::string& first, std::size_t size, const LineMaker& line)
{
    // The first text has to leave at least two bytes free, and the line maker must not keep
    // returning empty text, or the loop would not end.
    std::string bytes = first;
    bytes.reserve(size);
    for (std::size_t n = 0;; ++n) {
        const std::string next = line(n);
        // The two bytes kept free are for the shortest closing line, a semicolon and a line end.
        if (bytes.size() + next.size() + 2 > size)
            break;
        bytes += next;
    }
    bytes += ';';
    // One byte is left for the line end. With a size of 100 and 90 bytes used, the semicolon makes
    // 91, then 8 dashes and the line end make exactly 100.
    bytes.append(size - bytes.size() - 1, '-');
    bytes += '\n';
    return bytes;
}

std::string OtherFileLine(std::size_t n)
{
    char line[32];
    // The remainder is below 0xFFFFFFFF, so it fits eight hex digits. For n = 1 the line is
    // "other-0000001.bin 9E3779B1". With seven digits for n, a line takes 27 characters and a
    // terminator, within the 32 of the buffer.
    const int length = std::snprintf(line, sizeof line, "other-%07zu.bin %08zX\n", n, n * 2654435761u % 0xFFFFFFFFu);
    return std::string(line, std::size_t(length));
}

// Exactly `size` bytes of SFV: `first`, then lines naming files of no join.
std::string SfvOfOtherFiles(const std::string& first, std::size_t size)
{
    return ChecksumLines(first, size, OtherFileLine);
}

// The first source's name through a folder that is not there, another for
// each n ("d17/movie.mkv.001"), as a hostile file's lines may give it.
std::string ThroughAnotherFolder(std::size_t n) { return "d" + std::to_string(n) + "/movie.mkv.001"; }

TEST_F(ChecksumPlanFiles, ReadsAFoldersChecksumFilesOnlyUpToTheirBoundTogether)
{
    // Sixteen files of the largest size fill the bound; the seventeenth is
    // past it.
    const std::size_t size = rennox::core::kLargestChecksumFile;
    // Built once and written fifteen times, as the content of these files plays no part beyond its
    // size.
    const std::string others = SfvOfOtherFiles("", size);
    // Counting from 100 gives every number three digits, so that order by name is order by number;
    // big9 would sort after big10.
    for (int file = 0; file < 15; ++file)
        dir.Write("big" + std::to_string(100 + file) + ".sfv", others);
    // The sixteenth file by name. Its entry applies only if the bound includes a file that fills
    // it to the last byte.
    const std::string within = dir.Write("big115.sfv", SfvOfOtherFiles("movie.mkv.001 " + kCrcLine + "\n", size));
    // Holds a valid entry for the second source, so that source can lack a checksum only because
    // this file was not read.
    const std::string past = dir.Write("big116.sfv", SfvOfOtherFiles("movie.mkv.002 " + kCrcLine + "\n", size));

    const ChecksumPlan plan = Plan();

    EXPECT_EQ(plan.ignored, std::vector<std::string>{past});
    ASSERT_TRUE(plan.parts[0]);
    EXPECT_EQ(plan.parts[0]->checksumFile, within);
    EXPECT_FALSE(plan.parts[1]);
}

// Sixteen of the largest checksum files, every line naming the first source
// through another folder that is not there: each is listed as leading
// elsewhere, as far as a message shows them, and the rest counted, while a
// line among them still applies.
TEST_F(ChecksumPlanFiles, CountsEntriesLeadingElsewhereBeyondWhatAMessageShows)
{
    const std::size_t size = rennox::core::kLargestChecksumFile;
    constexpr int kFiles = 16;
    std::size_t throughFolders = 0;
    {
        // The first line names the second source directly and is the only one that applies; the
        // others name the first source through folders d0, d1 and so on.
        const std::string sums = ChecksumLines(kSha256 + "  movie.mkv.002\n", size, [](std::size_t n) {
            return kSha256 + "  " + ThroughAnotherFolder(n) + "\n";
        });
        for (int file = 0; file < kFiles; ++file)
            dir.Write("sums" + std::to_string(100 + file) + ".sha256", sums);
        // All lines but the first and the one no layout reads.
        throughFolders = kFiles * (std::size_t(std::count(sums.begin(), sums.end(), '\n')) - 2);
    }

    const ChecksumPlan plan = Plan();

    // Entries that lead elsewhere do not make their file unusable.
    EXPECT_TRUE(plan.ignored.empty());
    EXPECT_FALSE(plan.whole);
    EXPECT_FALSE(plan.parts[0]);
    ASSERT_TRUE(plan.parts[1]);
    // All sixteen files agree on this part, and the first by name is credited.
    EXPECT_EQ(plan.parts[1]->checksumFile, dir / "sums100.sha256");
    ASSERT_EQ(plan.elsewhere.size(), rennox::core::kPathsShown);
    EXPECT_EQ(plan.elsewhere.front(), dir / "sums100.sha256: d0/movie.mkv.001");
    // From d0 to d19 makes twenty entries, all from the first file, so this name has to follow if
    // kPathsShown changes.
    EXPECT_EQ(plan.elsewhere.back(), dir / "sums100.sha256: d19/movie.mkv.001");
    // The same entry in another file counts again, so the total covers the lines of all sixteen
    // files.
    EXPECT_EQ(plan.elsewhere.size() + plan.elsewhereUnlisted, throughFolders);
}

// The process's peak resident memory since it was last reset, in bytes.
std::optional<long long> PeakResident()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The text after the six characters of the label reads like "   5120 kB". The conversion
        // skips the blanks and stops at the unit, and 5120 times 1024 gives 5242880 bytes.
        if (line.starts_with("VmHWM:"))
            return std::stoll(line.substr(6)) * 1024;
    }
    // Also reached where the file cannot be opened, since the first read then fails at once.
    return std::nullopt;
}

// Empty where the peak can be reset to the memory now resident.
std::string CannotResetPeakResident()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the address sanitizer keeps freed memory in quarantine";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Asked in a nested condition because a preprocessor without __has_feature could not parse the
    // call, even behind a check for it in the same condition.
    return "the address sanitizer keeps freed memory in quarantine";
#endif
#endif
    // Writing 5 here makes Linux set the peak back to the memory now resident. The function thus
    // does the reset and does not merely test for it, so it has to be called right before
    // measuring.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the byte would wait in the stream's buffer, and a refusal by the kernel
    // would not show in the check that follows.
    clear.flush();
    if (!clear)
        return "the kernel does not let the peak resident memory be reset through /proc/self/clear_refs";
    // Checked here so that the caller can dereference the peak without a test of its own.
    if (!PeakResident())
        return "/proc/self/status gives no VmHWM";
    return {};
}

// Sixteen of the largest checksum files, each a first line then many like
// one.
struct Crowd {
    const char* what;
    // May be empty when the repeated line itself names the first source; one of the two has to, as
    // the test expects a checksum for that source.
    std::string first;
    LineMaker line;
    // The most the peak resident memory may grow by, in the files' sizes.
    int files;
};

void PrintTo(const Crowd& crowd, std::ostream* os) { *os << crowd.what; }

// The fixture already derives from the test class, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class ChecksumPlanMemory : public ChecksumPlanFiles, public ::testing::WithParamInterface<Crowd> {};

TEST_P(ChecksumPlanMemory, KeepsOnlyWhatAppliesOnceInMemory)
{
    const Crowd& crowd = GetParam();
    const std::size_t size = rennox::core::kLargestChecksumFile;
    constexpr int kFiles = 16;
    {
        // The block ends the life of this text before measuring starts, so the test's own copy is
        // not held during the plan.
        const std::string lines = ChecksumLines(crowd.first, size, crowd.line);
        for (int file = 0; file < kFiles; ++file)
            dir.Write("crowd" + std::to_string(100 + file) + ".sfv", lines);
    }
    if (const std::string reason = CannotResetPeakResident(); !reason.empty())
        GTEST_SKIP() << reason;
    // Taken after the reset and just before the plan, so that the writing of the files above does
    // not hide a rise.
    const long long before = *PeakResident();

    const ChecksumPlan plan = Plan();

    // The difference of two peaks, so memory that the plan used and freed again is counted as
    // well.
    const long long growth = *PeakResident() - before;
    // Printed on success too, so that a slow rise towards the bound can be seen.
    std::printf("peak resident memory grew by %lld KiB over %d checksum files of %zu KiB\n", growth / 1024, kFiles,
                size / 1024);
    EXPECT_TRUE(plan.ignored.empty());
    ASSERT_TRUE(plan.parts[0]);
    EXPECT_EQ(plan.parts[0]->checksumFile, dir / "crowd100.sfv");
    // For a bound of 4, growth has to stay under a quarter of the sixteen files' bytes. The cast
    // keeps the comparison signed.
    EXPECT_LT(growth, crowd.files * (long long)size);
}

// The repeated line of the second case agrees with itself, so it is no contradiction and the files
// stay usable.
INSTANTIATE_TEST_SUITE_P(Crowds, ChecksumPlanMemory,
                         ::testing::Values(
                             // One file's bytes at a time, and the few entries that apply; every
                             // entry held would take several times the files' bytes.
                             Crowd{"entries of other files", "movie.mkv.001 " + kCrcLine + "\n", OtherFileLine, 4},
                             // Each file's say on a source kept once, not once a line.
                             Crowd{"a source's entry over and over", "",
                                   [](std::size_t) { return std::string("movie.mkv.001 DEADBEEF\n"); }, 16},
                             // Each file's entries, all kept while it is read, dropped once it is.
                             Crowd{"a source's name through ever other folders", "movie.mkv.001 " + kCrcLine + "\n",
                                   [](std::size_t n) { return ThroughAnotherFolder(n) + " DEADBEEF\n"; }, 16}),
                         rennox::testing::CaseName{});

}  // namespace

namespace {

using rennox::core::UnlistedParts;

// Files of one folder, the sources among them, and the parts that are
// missing from the sources, by their names.
struct Listing {
    const char* what;
    // Written beside the sources in one flat folder; the bytes matter only for checksum files, as
    // other files count by their names.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> sources;
    // In the order expected from the planner, by part number.
    std::vector<std::string> unlisted;
};

void PrintTo(const Listing& listing, std::ostream* os) { *os << listing.what; }

class UnlistedPartsOf : public ::testing::TestWithParam<Listing> {};

TEST_P(UnlistedPartsOf, AreWhatChecksumFilesOrTheFolderShow)
{
    const Listing& listing = GetParam();
    const TempDir dir;
    for (const auto& [name, bytes] : listing.files)
        dir.Write(name, bytes);
    std::vector<std::string> sources;
    // Written after the other files, so a source that is also named among them ends up with these
    // bytes.
    for (const std::string& name : listing.sources)
        sources.push_back(dir.Write(name, "abcd"));
    std::vector<std::string> expected;
    // Missing parts are expected as full paths in the sources' folder, though no such file need
    // exist.
    for (const std::string& name : listing.unlisted)
        expected.push_back(dir / name);

    // Only the sources are passed, so the folder to search has to come from their paths.
    EXPECT_EQ(UnlistedParts(sources), expected);
}

// Every name gets the same digest, since only the names decide which parts are missing.
std::string SumsOf(const std::vector<std::string>& names)
{
    std::string sums;
    for (const std::string& name : names)
        sums += kSha256 + "  " + name + "\n";
    return sums;
}

// A run of three, so the next part would be movie.mkv.004.
const std::vector<std::string> kFirstThree = {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"};

// Parts named by checksum files are taken even with gaps between them: 004 and 010 are reported
// without 005 to 009, and the movie.mkv.005 in the folder adds nothing. Only where they name no
// further part does the folder decide: a lone movie.mkv.005 after 003 shows that 004 is missing.
// Sources that are not parts of one split file give an empty list.
INSTANTIATE_TEST_SUITE_P(
    Folders, UnlistedPartsOf,
    ::testing::Values(
        Listing{"every part listed", {{"movie.mkv.sfv", "movie.mkv.001 " + kCrcLine + "\n"}}, kFirstThree, {}},
        Listing{"no checksum file and nothing past the last", {}, kFirstThree, {}},
        Listing{"a part past a gap in the folder", {{"movie.mkv.005", "x"}}, kFirstThree, {"movie.mkv.004"}},
        Listing{"the last parts named by the parts' checksums",
                {{"SHA256SUMS",
                  SumsOf({"movie.mkv.001", "movie.mkv.002", "movie.mkv.003", "movie.mkv.004", "movie.mkv.005"})}},
                kFirstThree,
                {"movie.mkv.004", "movie.mkv.005"}},
        Listing{"named by several files, in number order, each once",
                {{"a.sfv", "movie.mkv.010 " + kCrcLine + "\nmovie.mkv.004 " + kCrcLine + "\n"},
                 {"b.md5", kMd5A + "  movie.mkv.004\n"},
                 {"movie.mkv.005", "x"}},
                kFirstThree,
                {"movie.mkv.004", "movie.mkv.010"}},
        Listing{"rar parts",
                {{"x.sfv", "name.part3.rar " + kCrcLine + "\n"}},
                {"name.part1.rar", "name.part2.rar"},
                {"name.part3.rar"}},
        Listing{"a part named through a folder is not beside them",
                {{"SHA256SUMS", SumsOf({"sub/movie.mkv.004", "../movie.mkv.005"})}},
                kFirstThree,
                {}},
        Listing{"other files named",
                {{"SHA256SUMS", SumsOf({"movie.mkv", "other.avi.004", "movie.mkv.txt"})}},
                kFirstThree,
                {}},
        Listing{"sources of no one split file",
                {{"SHA256SUMS", SumsOf({"movie.mkv.004"})}},
                {"movie.mkv.001", "other.avi.002"},
                {}},
        Listing{"sources no split parts", {{"SHA256SUMS", SumsOf({"a.bin", "c.bin"})}}, {"a.bin", "b.bin"}, {}}),
    rennox::testing::CaseName{});

}  // namespace
