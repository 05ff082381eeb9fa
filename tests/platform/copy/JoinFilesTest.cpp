/*
 * Tests the steps of joining files from the bottom up. CopyPrefix has to copy a given number of
 * bytes behind what the destination already holds, and JoinSource may delete a source only while
 * it is still the file that was opened and copied in full. JoinOutput is then taken through its
 * order of calls: Replace and Commit create the output, BeginAppend and Append extend it, and
 * Abandon takes an unfinished append back. The tests work on real files and compare bytes,
 * identities and the number of entries left in the folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/copy/FileCopy.h"
#include "platform/files/FileDescriptor.h"
#include "platform/output/JoinOutput.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using rennox::testing::ReadAll;
using rennox::testing::TempDir;

namespace {

// The first term repeats every 256 bytes, and the second shifts it by one after each 4093, so that
// neighbouring 4096-byte blocks differ. Byte 0 is 0, while byte 4096 is 28672 + 1, which leaves 1
// in the low eight bits.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    return bytes;
}

// ---------------------------------------------------------------------------
// CopyPrefix over every kind of pair of files it meets.

struct CopyCase {
    const char* what;
    // The source's path, made in the test's folder or the shared-memory one.
    std::function<std::string(const TempDir& dir, const TempDir& shm)> source;
    std::string before;  // bytes already in the destination
};

// Lets GoogleTest name a failing case by its label.
void PrintTo(const CopyCase& copy, std::ostream* os) { *os << copy.what; }

class CopyPrefixCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyPrefixCopies, EveryByteAfterWhatWasThere)
{
    const TempDir dir;
    const TempDir shm;
    const std::string source = GetParam().source(dir, shm);
    // The length to copy comes from reading the file, not from its reported size, because files
    // under /proc report a size of 0.
    const std::string expected = ReadAll(source);
    const std::string destination = dir.Write("destination", GetParam().before);
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Opened without O_TRUNC, since the bytes already there have to survive the copy.
    FileDescriptor to(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(from.IsOpen() && to.IsOpen());

    const CopyResult result =
        CopyPrefix(from.Get(), to.Get(), std::int64_t(GetParam().before.size()), std::int64_t(expected.size()));

    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.bytes, std::int64_t(expected.size()));
    EXPECT_EQ(ReadAll(destination), GetParam().before + expected);
    // The source's offset has not moved, so the copy must read by position. A descriptor can then
    // be copied from again without being rewound.
    EXPECT_EQ(::lseek(from.Get(), 0, SEEK_CUR), 0);
}

// Lengths such as 70001 and 32 MiB plus 5 are not multiples of 4096, so these copies end in the
// middle of a block.
INSTANTIATE_TEST_SUITE_P(
    Platform, CopyPrefixCopies,
    ::testing::Values(
        CopyCase{"empty file", [](const TempDir& d, const TempDir&) { return d.Write("s", ""); }, ""},
        CopyCase{"same folder", [](const TempDir& d, const TempDir&) { return d.Write("s", Pattern(70001)); }, ""},
        CopyCase{"larger than any buffer",
                 [](const TempDir& d, const TempDir&) { return d.Write("s", Pattern((std::size_t{32} << 20) + 5)); },
                 ""},
        CopyCase{"after bytes already there",
                 [](const TempDir& d, const TempDir&) { return d.Write("s", Pattern(5000)); }, "head"},
        CopyCase{"from another filesystem",
                 [](const TempDir&, const TempDir& shm) { return shm.Write("s", Pattern(3 << 20)); }, "x"},
        CopyCase{"a file whose size the kernel does not know",
                 [](const TempDir&, const TempDir&) { return std::string("/proc/version"); }, ""}));

// What is appended to a source while it is copied is not part of the copy.
TEST(CopyPrefix, StopsAtTheLengthItIsGiven)
{
    const TempDir dir;
    const TempDir shm;
    const std::string bytes = Pattern(5 << 20);
    for (const std::string& source : {dir.Write("s", bytes), shm.Write("s", bytes)}) {
        // Emptied for each round, because the open below does not truncate and the second copy
        // must not find the first one's bytes.
        const std::string destination = dir.Write("d", "");
        FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        FileDescriptor to(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));

        // Asks for 3145735 of the source's 5242880 bytes. The rest plays the part of what was
        // appended meanwhile.
        const CopyResult result = CopyPrefix(from.Get(), to.Get(), 0, (3 << 20) + 7);

        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.bytes, (3 << 20) + 7);
        EXPECT_EQ(ReadAll(destination), bytes.substr(0, (3 << 20) + 7)) << source;
    }
}

TEST(CopyPrefix, ReportsTheErrorOfAWriteThatCannotBeDone)
{
    const TempDir dir;
    const std::string source = dir.Write("s", Pattern(1000));
    const std::string destination = dir.Write("d", "");
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Opened read-only, so the very first write fails with EBADF. The copy has to hand that errno
    // back in its result.
    FileDescriptor to(::open(destination.c_str(), O_RDONLY | O_CLOEXEC));

    const CopyResult result = CopyPrefix(from.Get(), to.Get(), 0, 1000);

    EXPECT_EQ(result.error, EBADF);
    EXPECT_EQ(ReadAll(destination), "");
}

// ---------------------------------------------------------------------------
// A source goes only while it is the file that was copied.

struct Removal {
    const char* what;
    // Runs after the source was opened and before its removal is asked for.
    std::function<void(const TempDir&, const std::string& path)> meanwhile;
    std::int64_t copiedLess;  // bytes fewer than the file held that were copied
    // The enumeration nested in JoinSource, not the struct being declared here.
    JoinSource::Removal expected;
};

void PrintTo(const Removal& removal, std::ostream* os) { *os << removal.what; }

class SourceRemoval : public ::testing::TestWithParam<Removal> {};

TEST_P(SourceRemoval, HappensOnlyForTheUnchangedFile)
{
    const TempDir dir;
    const std::string bytes = Pattern(4096);
    const std::string path = dir.Write("s", bytes);
    // Opened before the file is tampered with, so that what the source knows of it predates the
    // change.
    JoinSource source(path);
    ASSERT_TRUE(source.IsOpen());
    GetParam().meanwhile(dir, path);
    // Looked up after the tampering, because one case deletes the file itself and it must not be
    // expected back.
    const bool there = std::filesystem::exists(path);

    // One byte less makes 4095 of 4096: the file is unchanged but was not copied whole, so it has
    // to stay.
    const auto removal = source.RemoveIfUnchanged(std::int64_t(bytes.size()) - GetParam().copiedLess);

    EXPECT_EQ(removal, GetParam().expected);
    // The file may be missing only if it already was or if the removal was reported.
    EXPECT_EQ(std::filesystem::exists(path), there && removal != JoinSource::Removal::Removed);
}

const auto untouched = [](const TempDir&, const std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Platform, SourceRemoval,
    ::testing::Values(Removal{"unchanged", untouched, 0, JoinSource::Removal::Removed},
                      Removal{"fewer bytes copied", untouched, 1, JoinSource::Removal::Changed},
                      Removal{"appended to",
                              [](const TempDir&, const std::string& p) { std::ofstream(p, std::ios::app) << "more"; },
                              0, JoinSource::Removal::Changed},
                      Removal{"rewritten in place",
                              [](const TempDir&, const std::string& p) {
                                  // Opening for both reading and writing does not truncate, so one
                                  // byte is overwritten and the length stays 4096. The size alone
                                  // cannot give this change away.
                                  std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "Z";
                                  // Leaves the access time alone and sets the modification time
                                  // far from the present. The write itself might fall into the
                                  // same clock tick as the file's creation and leave the time
                                  // looking unchanged.
                                  const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
                                  ::utimensat(AT_FDCWD, p.c_str(), later, 0);
                              },
                              0, JoinSource::Removal::Changed},
                      Removal{"replaced by an equal copy",
                              [](const TempDir& d, const std::string& p) {
                                  // The new file has the same bytes and length under the same name
                                  // but is another inode. Deleting it would remove a file that was
                                  // never copied.
                                  std::filesystem::copy_file(p, d / "copy");
                                  std::filesystem::rename(d / "copy", p);
                              },
                              0, JoinSource::Removal::Changed},
                      Removal{"gone", [](const TempDir&, const std::string& p) { std::filesystem::remove(p); }, 0,
                              JoinSource::Removal::Changed}));

TEST(JoinSource, OpensOnlyRegularFiles)
{
    const TempDir dir;
    // A plain open of a FIFO for reading waits until a writer comes. There is none here, so the
    // test would hang if the source were opened that way.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(JoinSource(dir / "fifo").IsOpen());
    EXPECT_FALSE(JoinSource(dir / "folder").IsOpen());
    EXPECT_FALSE(JoinSource(dir / "missing").IsOpen());
    EXPECT_FALSE(JoinSource("").IsOpen());
}

// ---------------------------------------------------------------------------
// The output's own rules.

class Output : public ::testing::Test {
public:
    const TempDir dir;
    // This and the members below are made inside dir, which must stay declared first.
    const std::string first = dir.Write("first", Pattern(3000));
    const std::string second = dir.Write("second", "second source");
    const std::string out = dir / "out";

    std::size_t FilesInFolder() const
    {
        // Counts every entry directly in the folder; the empty braces become the end iterator.
        // Tests use it to notice temporary files left behind.
        return std::size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

TEST_F(Output, ShowsNothingOfTheFirstSourceUntilCommitted)
{
    JoinOutput output(out);
    JoinSource source(first);
    ASSERT_TRUE(output.Replace(source));
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_TRUE(output.Commit(true));
    EXPECT_EQ(ReadAll(out), ReadAll(first));
    // The two sources and the output, so nothing temporary remains after the commit.
    EXPECT_EQ(FilesInFolder(), 3u);
}

TEST_F(Output, CutsBackAnAbandonedAppend)
{
    JoinOutput output(out);
    JoinSource source(first);
    ASSERT_TRUE(output.Replace(source) && output.Commit(false));
    JoinSource next(second);
    ASSERT_TRUE(output.BeginAppend() && output.Append(next));
    // Unlike the first source, an appended one shows in the output at once: 3000 + 13 bytes. That
    // is why giving up has to cut the file back to 3000.
    EXPECT_EQ(ReadAll(out), ReadAll(first) + "second source");

    output.Abandon();

    EXPECT_EQ(ReadAll(out), ReadAll(first));
}

TEST_F(Output, RefusesToReopenAnOutputSomebodyElseChanged)
{
    JoinOutput output(out);
    JoinSource source(first);
    ASSERT_TRUE(output.Replace(source) && output.Commit(false));
    // Makes the output 3001 bytes long, where 3000 were committed.
    std::ofstream(out, std::ios::app) << "x";
    EXPECT_FALSE(output.BeginAppend());

    // Puts a file with exactly the committed bytes in the output's place. The content is right
    // again, so the refusal has to rest on its being a different file.
    std::filesystem::copy_file(first, dir / "copy");
    std::filesystem::rename(dir / "copy", out);
    EXPECT_FALSE(output.BeginAppend());
}

TEST_F(Output, NeverAppendsItselfToItself)
{
    JoinOutput output(out);
    JoinSource source(first);
    ASSERT_TRUE(output.Replace(source) && output.Commit(false));
    // Opened by path after the commit, so the source and the output are the same file. Copying it
    // onto its own end would change the source while it is being read.
    JoinSource itself(out);
    ASSERT_TRUE(output.BeginAppend());
    EXPECT_FALSE(output.Append(itself));
    EXPECT_EQ(ReadAll(out), ReadAll(first));
}

TEST_F(Output, CreatesTheMissingFileADanglingSymlinkNames)
{
    // A relative target is resolved from the link's folder, so the file has to appear as "target"
    // beside the link. Renaming a new file onto the link's own path would destroy the link
    // instead.
    std::filesystem::create_symlink("target", out);
    JoinOutput output(out);
    JoinSource source(first);
    ASSERT_TRUE(output.Replace(source) && output.Commit(false));
    EXPECT_TRUE(std::filesystem::is_symlink(out));
    EXPECT_EQ(ReadAll(dir / "target"), ReadAll(first));
}

TEST_F(Output, LeavesAFifoInThePlaceOfTheOutputAlone)
{
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    JoinOutput output(out);
    JoinSource source(first);
    EXPECT_FALSE(output.Replace(source));
    EXPECT_TRUE(std::filesystem::is_fifo(out));
    // The two sources and the FIFO: a refused Replace must not leave a temporary file either.
    EXPECT_EQ(FilesInFolder(), 3u);
}

}  // namespace
