/*
 * Checks ReadBack and SharesSourceBlocks on real files, and on specially mounted filesystems where
 * the outcome depends on the medium. Source and output are filled from Pattern and opened as
 * descriptors; then one range of the output is checked against the source's bytes, against a
 * digest taken earlier, or by the disk blocks it occupies. ForgetCached runs ahead of a comparison
 * that is to see stored bytes, since the page cache would go on showing what was written. Tests
 * that need a special mount skip themselves when it could not be made.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/copy/ReadBack.h"
#include "platform/files/FileDescriptor.h"
#include "tests/support/CaseName.h"
#include "tests/support/DropFsMount.h"
#include "tests/support/LoopMount.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

// The bytes depend on their position, so data from a wrong offset tends to differ. i * 13 alone
// repeats every 256 bytes; i / 4099 shifts it by one every 4099 bytes, so places a whole MiB apart
// differ too: with seed 1, byte 0 is 101 and byte 1048576 is 101 + 255 = 356, kept as 100. A
// shorter pattern is the beginning of a longer one with the same seed, which the case of the
// output that ends early relies on.
std::string Pattern(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + std::size_t(seed) * 101 + i / 4099) & 0xff);
    return bytes;
}

FileDescriptor OpenToRead(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// ---------------------------------------------------------------------------
// Compare: the output's range against the source's bytes.

struct CompareCase {
    const char* what;
    std::string before;  // the output's bytes ahead of the source's
    std::size_t size;  // the source's size
    std::string after;  // what replaces the output's copy of it, if anything
    ReadBack::Result result;
};

void PrintTo(const CompareCase& compare, std::ostream* os) { *os << compare.what; }

class ReadBackCompares : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ReadBackCompares, TheOutputsRangeWithTheSource)
{
    const CompareCase& c = GetParam();
    const TempDir dir;
    const std::string bytes = Pattern(c.size, 1);
    const std::string source = dir.Write("source", bytes);
    // An empty `after` stands for a faithful copy, so a case cannot ask for an output with nothing
    // behind `before` unless its size is 0 as well.
    const std::string output = dir.Write("output", c.before + (c.after.empty() ? bytes : c.after));
    const FileDescriptor from = OpenToRead(source);
    const FileDescriptor to = OpenToRead(output);
    ReadBack readBack;

    // Offset and length name the range in the output; the source is read from its start.
    // Forgetting has to come first, or the comparison could be answered from memory.
    readBack.ForgetCached(to.Get(), std::int64_t(c.before.size()), std::int64_t(c.size));
    EXPECT_EQ(readBack.Compare(to.Get(), std::int64_t(c.before.size()), from.Get(), std::int64_t(c.size)).value(),
              c.result);
}

// Flipping one bit guarantees a changed byte whatever the pattern holds there. `at` must be below
// `size`.
std::string OneByteOff(std::size_t size, std::size_t at)
{
    std::string bytes = Pattern(size, 1);
    bytes[at] = char(bytes[at] ^ 0x20);
    return bytes;
}

// The offsets are picked to be awkward: 4097 begins the range one byte past a 4096-byte boundary,
// and "ab" or "z" leaves it unaligned from the start. The late difference sits at byte 2097152 of
// 2097155, so only the last three bytes can reveal it. The 4000 bytes of the short output all
// match the source, so only its early end tells them apart, and that counts as Differs, not as a
// failed read.
INSTANTIATE_TEST_SUITE_P(
    Platform, ReadBackCompares,
    ::testing::Values(
        CompareCase{"same bytes at the start", "", 5000, "", ReadBack::Result::Same},
        CompareCase{"same bytes after others", std::string(4097, 'x'), 5000, "", ReadBack::Result::Same},
        CompareCase{"same bytes over several pieces", "ab", (std::size_t{3} << 20) + 7, "", ReadBack::Result::Same},
        CompareCase{"nothing to compare", "abc", 0, "", ReadBack::Result::Same},
        CompareCase{"one byte off in the first piece", "", 5000, OneByteOff(5000, 4999), ReadBack::Result::Differs},
        CompareCase{"one byte off in a later piece", "z", (std::size_t{2} << 20) + 3,
                    OneByteOff((std::size_t{2} << 20) + 3, std::size_t{2} << 20), ReadBack::Result::Differs},
        CompareCase{"an output that ends early", "", 5000, Pattern(4000, 1), ReadBack::Result::Differs},
        CompareCase{"zeros where the bytes should be", "", 8192, std::string(8192, '\0'), ReadBack::Result::Differs}),
    rennox::testing::CaseName());

// ---------------------------------------------------------------------------
// DigestOf and CompareDigest: the output's range against a SHA-256 taken
// of it before.

std::string Hex(const ReadBack::Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first, as sha256sum prints it: 0xe3 gives kDigits[14] and
    // kDigits[3], "e3". The unsigned type keeps the index within 0 to 15 for bytes above 127.
    for (unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

struct DigestCase {
    const char* what;
    std::string before;  // the file's bytes ahead of the range
    std::string range;
    std::string sha256;  // as sha256sum prints it
};

void PrintTo(const DigestCase& digest, std::ostream* os) { *os << digest.what; }

class ReadBackDigests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(ReadBackDigests, TheRangeAndTellWhetherItStillHoldsThem)
{
    const DigestCase& c = GetParam();
    const TempDir dir;
    // Bytes on both sides of the range make a digest that strays beyond it come out wrong.
    const std::string path = dir.Write("output", c.before + c.range + "after");
    // Opened for writing too, because the test later changes a byte through this same descriptor.
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    const std::int64_t at = std::int64_t(c.before.size());
    const std::int64_t length = std::int64_t(c.range.size());
    ReadBack readBack;

    const auto digest = readBack.DigestOf(file.Get(), at, length);
    ASSERT_TRUE(digest);
    EXPECT_EQ(Hex(digest.value()), c.sha256);
    readBack.ForgetCached(file.Get(), at, length);
    EXPECT_EQ(readBack.CompareDigest(file.Get(), at, length, digest.value()).value(), ReadBack::Result::Same);
    // An empty range has no last byte to change, and `back()` on an empty string is undefined.
    if (length > 0) {
        const char changed = char(c.range.back() ^ 0x20);
        // Only the last byte of the range changes, so a comparison that stops short of the end
        // would still say Same.
        ASSERT_EQ(::pwrite(file.Get(), &changed, 1, off_t(at + length - 1)), 1);
        EXPECT_EQ(readBack.CompareDigest(file.Get(), at, length, digest.value()).value(), ReadBack::Result::Differs);
    }
    // A range past the file's end cannot all be read: no digest stands for it.
    const std::int64_t end = at + length + 5;
    // "after" is five bytes long, so `end` is exactly the file's size: with 4097 bytes ahead and a
    // range of 3 it is 4105, and not one byte can be read there. Unlike Compare, which reports a
    // short output as Differs, both digest calls give no result at all.
    EXPECT_FALSE(readBack.DigestOf(file.Get(), end, 1));
    EXPECT_FALSE(readBack.CompareDigest(file.Get(), end, 1, digest.value()));
}

INSTANTIATE_TEST_SUITE_P(
    Platform, ReadBackDigests,
    ::testing::Values(DigestCase{"nothing", "x", "",
                                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      DigestCase{"three bytes after others", std::string(4097, 'x'), "abc",
                                 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      DigestCase{"several pieces", "ab", Pattern((std::size_t{3} << 20) + 7, 1),
                                 "88bbdad7155dc9178b363d659a809bf7b0633e5fdbb071db7a802e01774ecfd8"}),
    rennox::testing::CaseName());

// ---------------------------------------------------------------------------
// Media that drop writes: the page cache still shows what was written, the
// medium does not.

TEST(ReadBackOnLyingMedia, SeesThatTheBytesAreNotStored)
{
    constexpr std::size_t kKept = 16 << 10;
    DropFsMount fs(kKept);
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    const TempDir dir;
    const std::string bytes = Pattern(256 << 10, 2);
    const std::string source = dir.Write("source", bytes);
    const std::string output = fs.Point() + "/output";
    {
        // The descriptors live in this inner block so that they are closed before Unmount; an open
        // file keeps a filesystem busy.
        const FileDescriptor from = OpenToRead(source);
        const FileDescriptor to(::open(output.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(to.IsOpen());
        ASSERT_EQ(::pwrite(to.Get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ASSERT_EQ(::fsync(to.Get()), 0) << "the filesystem acknowledges the flush";
        std::string cached(bytes.size(), '\0');
        // This read must precede ForgetCached: it shows that an ordinary read after a successful
        // fsync does not reveal the loss.
        ASSERT_EQ(::pread(to.Get(), cached.data(), cached.size(), 0), ssize_t(cached.size()));
        EXPECT_TRUE(cached == bytes) << "the page cache shows what was written";
        ReadBack readBack;

        readBack.ForgetCached(to.Get(), 0, std::int64_t(bytes.size()));
        // The first 16 KiB did reach the medium, so this range is Same; the whole 256 KiB runs
        // into the dropped part and Differs.
        EXPECT_EQ(readBack.Compare(to.Get(), 0, from.Get(), kKept).value(), ReadBack::Result::Same);
        EXPECT_EQ(readBack.Compare(to.Get(), 0, from.Get(), std::int64_t(bytes.size())).value(),
                  ReadBack::Result::Differs);
    }

    fs.Unmount();
    // Reads the backing folder directly, past the mount, to confirm that the medium really lost
    // the bytes and the verdicts above were right.
    std::ifstream stored(fs.Backing() + "/output", std::ios::binary);
    const std::string kept(std::istreambuf_iterator<char>(stored), {});
    ASSERT_EQ(kept.size(), bytes.size()) << "the file grew as if all had been written";
    EXPECT_TRUE(kept.compare(0, kKept, bytes, 0, kKept) == 0) << "the bytes before the point are stored";
    EXPECT_TRUE(kept.find_first_not_of('\0', kKept) == std::string::npos) << "the rest are zeros";
}

// ---------------------------------------------------------------------------
// Shared blocks: a clone holds the source's own blocks; a copy does not.

class SharesSourceBlocksOnBtrfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the tests themselves need not
        // check the mount.
        if (!fs.Mounted())
            GTEST_SKIP() << fs.SkipReason();
        bytes = Pattern(std::size_t{1} << 20, 3);
        source = TempWrite("source", bytes);
    }

    std::string TempWrite(const std::string& name, const std::string& contents)
    {
        const std::string path = fs.Point() + "/" + name;
        // The temporary stream is closed at the end of the statement, so the contents have left
        // its buffer before the path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    LoopMount fs{{"mkfs.btrfs", "-q", "-f"}, 160};
    std::string bytes;
    std::string source;
};

TEST_F(SharesSourceBlocksOnBtrfs, AfterACloneAtTheStartOrAtABlockBoundary)
{
    const std::string head = std::string(64 << 10, 'h');
    const std::string output = TempWrite("output", head);
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor to(::open(output.c_str(), O_RDWR | O_CLOEXEC));
    // Btrfs chooses disk blocks only when data is written back, so the source is flushed to have
    // blocks before they are shared.
    ASSERT_EQ(::fsync(from.Get()), 0);
    // The zeroed source offset and length mean the whole source, up to its end. The destination
    // must lie on a block boundary, which 64 KiB does.
    file_clone_range clone{};
    clone.src_fd = from.Get();
    clone.dest_offset = head.size();
    ASSERT_EQ(::ioctl(to.Get(), FICLONERANGE, &clone), 0);
    ASSERT_EQ(::fsync(to.Get()), 0);

    EXPECT_TRUE(SharesSourceBlocks(to.Get(), std::int64_t(head.size()), from.Get(), std::int64_t(bytes.size())));
    // Most of this range is cloned, but its first 64 KiB is not, and the rest is shifted against
    // the source; partial sharing must not count.
    EXPECT_FALSE(SharesSourceBlocks(to.Get(), 0, from.Get(), std::int64_t(bytes.size())))
        << "the output's own bytes ahead of the clone are not the source's";
}

TEST_F(SharesSourceBlocksOnBtrfs, NotAfterACopyOfTheBytes)
{
    // Equal contents in separately written files occupy separate blocks. The sync below gives both
    // files their blocks, so the answer does not hang on data still waiting to be written.
    const std::string output = TempWrite("output", bytes);
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor to(::open(output.c_str(), O_RDONLY | O_CLOEXEC));
    ::sync();

    EXPECT_FALSE(SharesSourceBlocks(to.Get(), 0, from.Get(), std::int64_t(bytes.size())));
}

TEST(SharesSourceBlocks, NotOnAFilesystemThatCannotShare)
{
    const TempDir dir;
    const std::string bytes = Pattern(1 << 16, 4);
    const FileDescriptor from = OpenToRead(dir.Write("source", bytes));
    const FileDescriptor to = OpenToRead(dir.Write("output", bytes));
    ::sync();

    EXPECT_FALSE(SharesSourceBlocks(to.Get(), 0, from.Get(), std::int64_t(bytes.size())));
    // The file is set against itself at the same offset, so even the most favourable pair gives
    // false when the length is 0.
    EXPECT_FALSE(SharesSourceBlocks(from.Get(), 0, from.Get(), 0)) << "an empty range proves nothing";
}

}  // namespace
