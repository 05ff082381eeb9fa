#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/par2/Par2Files.h"
#include "platform/par2/Par2Packets.h"
#include "platform/par2/Par2Recovery.h"
#include "platform/par2/Par2Sets.h"
#include "tests/platform/par2/Par2PacketBuilder.h"
#include "tests/support/TempDir.h"

namespace rennox::platform {
namespace {

using testing::Bytes;
using testing::EmptyFilesSet;
using testing::Little64;
using testing::Md5;
using testing::TempDir;

constexpr std::uint64_t kGenerous = std::uint64_t(1) << 40;

Par2Packets ScanFile(const std::string& path, std::uint64_t budget = kGenerous)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Par2Packets packets;
    ScanPar2Packets(fd.Get(), "x.par2", budget, packets);
    return packets;
}

// A header whose length lies, then a whole set: the lie is passed over and
// the set still found, however far the length points.
TEST(Par2Hostile, LyingLengthsArePassedOverAndTheNextPacketFound)
{
    struct Case {
        const char* what;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"the largest 64-bit length", std::numeric_limits<std::uint64_t>::max()},
        {"a length that wraps the offset", std::numeric_limits<std::uint64_t>::max() - 63},
        {"a length not a multiple of 4", 70},
        {"a length shorter than a header", 60},
        {"a length of zero", 0},
        {"a length past the file's end", 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        std::string bytes = std::string(testing::kMagic) + Little64(c.length) + std::string(48, 'j');
        bytes += EmptyFilesSet({"a.bin"});
        const Par2Packets packets = ScanFile(dir.Write("x.par2", bytes));
        EXPECT_EQ(packets.skipped, 1u);
        EXPECT_EQ(packets.mains.size(), 1u);
        EXPECT_EQ(packets.descriptions.size(), 1u);
        EXPECT_EQ(GroupPar2Sets(packets).usable.size(), 1u);
    }
}

// A packet whose digest does not match is passed over, and so is one of a
// loaded type longer than its cap, which is not even allocated.
TEST(Par2Hostile, DamagedAndOversizedPacketsAreSkipped)
{
    const TempDir dir;
    Md5 setId{};
    const std::string set = EmptyFilesSet({"a.bin"}, &setId);
    std::string damaged = set;
    // Inside the main packet's body, the first packet.
    damaged[70] ^= 0x40;
    std::string oversized = testing::Packet(setId, testing::kMainType, std::string(kPar2MainPacketCap, '\0'));
    const Par2Packets packets = ScanFile(dir.Write("x.par2", damaged + oversized));
    EXPECT_GE(packets.skipped, 2u);
    EXPECT_TRUE(packets.mains.empty());
    EXPECT_EQ(packets.descriptions.size(), 1u);
}

// Every 16 bytes a magic with the largest length, 64 MiB of them, then a
// set: a scan that went back to the start, or searched a window again for
// each magic, would not end within the suite's time.
TEST(Par2Hostile, AFileFullOfMagicsWithHugeLengthsIsScannedOnce)
{
    const TempDir dir;
    const std::string path = dir / "x.par2";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string lie = std::string(testing::kMagic) + Little64(std::numeric_limits<std::uint64_t>::max());
        std::string chunk;
        while (chunk.size() < (std::size_t(1) << 20))
            chunk += lie;
        for (int i = 0; i < 64; ++i)
            out << chunk;
        out << EmptyFilesSet({"a.bin"});
    }
    const Par2Packets packets = ScanFile(path);
    EXPECT_FALSE(packets.incomplete);
    EXPECT_EQ(packets.skipped, (std::size_t(64) << 20) / 16);
    EXPECT_EQ(GroupPar2Sets(packets).usable.size(), 1u);
}

// Magics of packets the scan loads, as long as their type's cap allows,
// their digests wrong, one every 64 bytes: checking each would hash its
// whole length again for every 64 bytes of the file. The scan stops at its
// share of the file's size rather than take that time.
TEST(Par2Hostile, MagicsOfCapSizedPacketsStopTheScanAtItsShare)
{
    struct Case {
        std::string_view type;
        std::uint64_t cap;
    };
    const Case cases[] = {
        {testing::kMainType, kPar2MainPacketCap},
        {testing::kSliceChecksumType, kPar2SliceChecksumPacketCap},
        {testing::kDescriptionType, kPar2DescriptionPacketCap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        const TempDir dir;
        const std::string path = dir / "x.par2";
        {
            std::ofstream out(path, std::ios::binary);
            const std::string header =
                std::string(testing::kMagic) + Little64(c.cap / 4 * 4) + std::string(32, 'j') + std::string(c.type);
            std::string chunk;
            while (chunk.size() < (std::size_t(1) << 20))
                chunk += header;
            for (int i = 0; i < 64; ++i)
                out << chunk;
        }
        std::uint64_t budget = kGenerous;
        const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        Par2Packets packets;
        ScanPar2Packets(fd.Get(), "x.par2", budget, packets);
        EXPECT_TRUE(packets.incomplete);
        EXPECT_TRUE(packets.mains.empty());
        EXPECT_TRUE(packets.descriptions.empty());
        EXPECT_TRUE(packets.sliceChecksums.empty());
        EXPECT_LE(kGenerous - budget, 2 * (std::uint64_t(64) << 20) + (std::uint64_t(16) << 20));
    }
}

// Two sets in one folder, each in a file of its own, one of them in two
// files, are kept apart.
TEST(Par2Hostile, TwoSetsInOneFolderStayApart)
{
    const TempDir dir;
    Md5 first{};
    Md5 second{};
    dir.Write("one.par2", EmptyFilesSet({"a.bin", "b.bin"}, &first));
    dir.Write("one.vol0+1.par2", EmptyFilesSet({"a.bin", "b.bin"}));
    dir.Write("two.par2", EmptyFilesSet({"c.bin"}, &second));
    const Par2Sets sets = GroupPar2Sets(ReadPar2FilesIn(dir.path(), 16, kGenerous));
    ASSERT_EQ(sets.usable.size(), 2u);
    EXPECT_TRUE(sets.unusable.empty());
    for (const Par2Set& set : sets.usable) {
        if (Bytes(set.id) == Bytes(first)) {
            ASSERT_EQ(set.files.size(), 2u);
            EXPECT_EQ(set.creator, "Rennox tests");
        } else {
            EXPECT_EQ(Bytes(set.id), Bytes(second));
            ASSERT_EQ(set.files.size(), 1u);
            EXPECT_EQ(set.files[0].name, "c.bin");
        }
    }
}

// Sets whose packets contradict each other, or lack one, are not used.
TEST(Par2Hostile, ContradictoryOrIncompleteSetsAreUnusable)
{
    const Md5 setId = testing::Md5Of("set");
    const testing::DescribedFile file{"a.bin", Bytes(testing::Md5Of("a")), Bytes(testing::Md5Of("a")), 1};
    testing::DescribedFile otherMd5 = file;
    otherMd5.md5 = Bytes(testing::Md5Of("b"));
    const std::string main =
        testing::Packet(setId, testing::kMainType, testing::MainBody(16384, {}, {testing::FileIdOf(file)}));
    struct Case {
        const char* what;
        std::string bytes;
        Par2SetFault fault;
    };
    const Case cases[] = {
        {"one file id with two MD5s",
         main + testing::DescriptionPacket(setId, file) + testing::DescriptionPacket(setId, otherMd5),
         Par2SetFault::ConflictingDescriptions},
        {"no main packet", testing::DescriptionPacket(setId, file), Par2SetFault::NoMainPacket},
        {"the only main packet listing one file twice",
         testing::Packet(setId, testing::kMainType,
                         Little64(16384) + testing::Little32(2) + Bytes(testing::FileIdOf(file))
                             + Bytes(testing::FileIdOf(file)))
             + testing::DescriptionPacket(setId, file),
         Par2SetFault::NoMainPacket},
        {"the only main packet listing one file in both sets",
         testing::Packet(setId, testing::kMainType,
                         Little64(16384) + testing::Little32(1) + Bytes(testing::FileIdOf(file))
                             + Bytes(testing::FileIdOf(file)))
             + testing::DescriptionPacket(setId, file),
         Par2SetFault::NoMainPacket},
        {"a listed file not described", main, Par2SetFault::MissingDescription},
        {"a recovery set file without slice checksums",
         testing::Packet(setId, testing::kMainType, testing::MainBody(16384, {testing::FileIdOf(file)}))
             + testing::DescriptionPacket(setId, file),
         Par2SetFault::BadSliceChecksums},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const Par2Sets sets = GroupPar2Sets(ScanFile(dir.Write("x.par2", c.bytes)));
        EXPECT_TRUE(sets.usable.empty());
        ASSERT_EQ(sets.unusable.size(), 1u);
        EXPECT_EQ(sets.unusable[0].fault, c.fault);
    }
}

// A description whose id is listed but computed from other fields.
TEST(Par2Hostile, AFileIdThatIsNotItsDescriptionsOwnMakesTheSetUnusable)
{
    const Md5 setId = testing::Md5Of("set");
    testing::DescribedFile file{"a.bin", Bytes(testing::Md5Of("a")), Bytes(testing::Md5Of("a")), 1};
    const Md5 listed = testing::FileIdOf(file);
    file.name = "b.bin";
    std::string description = testing::DescriptionPacket(setId, file);
    description.replace(64, 16, Bytes(listed));
    description.replace(16, 16, Bytes(testing::Md5Of(std::string_view(description).substr(32))));
    const TempDir dir;
    const Par2Sets sets = GroupPar2Sets(ScanFile(dir.Write(
        "x.par2", testing::Packet(setId, testing::kMainType, testing::MainBody(16384, {}, {listed})) + description)));
    ASSERT_EQ(sets.unusable.size(), 1u);
    EXPECT_EQ(sets.unusable[0].fault, Par2SetFault::WrongFileId);
}

// A FIFO named as a PAR 2.0 file is passed by without waiting for a writer,
// which here never comes; the real file beside it is read.
TEST(Par2Hostile, AFifoNamedPar2IsNotWaitedOn)
{
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "x.par2").c_str(), 0600), 0);
    dir.Write("y.par2", EmptyFilesSet({"a.bin"}));
    const Par2Packets packets = ReadPar2FilesIn(dir.path(), 16, kGenerous);
    EXPECT_TRUE(packets.incomplete);
    EXPECT_EQ(packets.mains.size(), 1u);
}

// The bytes this process has read through read calls so far.
std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A 4 GiB recovery volume, sparse: its index at the start, a recovery slice
// packet's header after it whose data runs to the end. Only the packets'
// headers and the index are read.
TEST(Par2Hostile, ASparseFourGibibyteVolumeReadsOnlyItsIndexAndHeaders)
{
    const TempDir dir;
    Md5 setId{};
    const std::string index = EmptyFilesSet({"a.bin"}, &setId);
    constexpr std::uint64_t kSize = std::uint64_t(4) << 30;
    const std::uint64_t sliceLength = kSize - index.size();
    const std::string recoveryHeader = std::string(testing::kMagic) + Little64(sliceLength) + std::string(16, '\0')
                                       + Bytes(setId) + std::string(testing::kRecoverySliceType) + testing::Little32(7);
    const std::string path = dir.Write("x.vol7+1.par2", index + recoveryHeader);
    ASSERT_EQ(::truncate(path.c_str(), off_t(kSize)), 0);

    const std::uint64_t before = BytesReadSoFar();
    const Par2Packets packets = ReadPar2FilesIn(dir.path(), 16, kGenerous);
    const std::uint64_t read = BytesReadSoFar() - before;
    EXPECT_LT(read, std::uint64_t(16) << 20);
    EXPECT_FALSE(packets.incomplete);
    ASSERT_EQ(packets.recoverySlices.size(), 1u);
    EXPECT_EQ(packets.recoverySlices[0].exponent, 7u);
    EXPECT_EQ(packets.recoverySlices[0].offset, index.size());
    EXPECT_EQ(packets.recoverySlices[0].file, "x.vol7+1.par2");
    const Par2Sets sets = GroupPar2Sets(packets);
    ASSERT_EQ(sets.usable.size(), 1u);
    EXPECT_EQ(sets.usable[0].recoveryExponents, std::vector<std::uint32_t>{7});
}

// 100,000 files described in one set, as large a set as the caps are made
// for, each found by its name.
TEST(Par2Hostile, OneHundredThousandFilesAreDescribed)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("part" + std::to_string(i) + ".bin");
    const TempDir dir;
    const Par2Sets sets = GroupPar2Sets(ScanFile(dir.Write("x.par2", EmptyFilesSet(names))));
    ASSERT_EQ(sets.usable.size(), 1u);
    ASSERT_EQ(sets.usable[0].files.size(), names.size());
    const std::vector<Par2DescribedFile>& files = sets.usable[0].files;
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const Par2DescribedFile& file) { return Par2NameMatches(file, "part99999.bin"); }),
              1);
}

// Names that would lead out of the folder, or that no plain file has,
// match nothing, not even the same bytes.
TEST(Par2Hostile, NamesThatAreNotPlainNeverMatch)
{
    struct Case {
        std::string described;
        std::string given;
        bool matches;
    };
    const Case cases[] = {
        {"movie.mkv.001", "movie.mkv.001", true},
        {"moviemkv", "moviemkv", true},
        {"movie.mkv.001", "Movie.mkv.001", false},
        {"movie.mkv.001", "movie.mkv.00", false},
        {"sub/movie.mkv.001", "sub/movie.mkv.001", false},
        {"sub/movie.mkv.001", "movie.mkv.001", false},
        {"/etc/passwd", "/etc/passwd", false},
        {"..", "..", false},
        {".", ".", false},
        {"../x", "../x", false},
        {"a\\..\\x", "a\\..\\x", false},
        {std::string("a\0b", 3), std::string("a\0b", 3), false},
        {"a\nb", "a\nb", false},
        {"a\x1f", "a\x1f", false},
        {"a\x7f", "a\x7f", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const TempDir dir;
        const Par2Sets sets = GroupPar2Sets(ScanFile(dir.Write("x.par2", EmptyFilesSet({c.described}))));
        ASSERT_EQ(sets.usable.size(), 1u);
        EXPECT_EQ(Par2NameMatches(sets.usable[0].files[0], c.given), c.matches);
    }
}

// A folder's PAR 2.0 files are read in name order up to the count and the
// bytes allowed; what is left out marks the packets incomplete.
TEST(Par2Hostile, AFoldersFilesAreReadWithinTheirBounds)
{
    const TempDir dir;
    const std::string first = EmptyFilesSet({"a.bin"});
    dir.Write("a.par2", first);
    dir.Write("b.PAR2", EmptyFilesSet({"b.bin"}));
    dir.Write("c.par2", EmptyFilesSet({"c.bin"}));
    dir.Write("d.par2.txt", EmptyFilesSet({"d.bin"}));
    struct Case {
        const char* what;
        std::size_t mostFiles;
        std::uint64_t mostBytes;
        std::size_t sets;
        bool incomplete;
    };
    const Case cases[] = {
        {"no bound reached", 16, kGenerous, 3, false},
        {"two files at most", 2, kGenerous, 2, true},
        // Its bytes searched through, and its packets read again to be
        // checked.
        {"twice the first file's bytes at most", 16, 2 * first.size(), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Par2Packets packets = ReadPar2FilesIn(dir.path(), c.mostFiles, c.mostBytes);
        EXPECT_EQ(packets.incomplete, c.incomplete);
        const Par2Sets sets = GroupPar2Sets(packets);
        ASSERT_EQ(sets.usable.size(), c.sets);
        EXPECT_TRUE(sets.unusable.empty());
    }
}

// A file the recovery data does not cover cannot be rebuilt, however many
// recovery slices there are; the recovery set's own damage is weighed
// against them.
TEST(Par2Hostile, DamageOutsideTheRecoverySetIsNotRepairable)
{
    const Md5 setId = testing::Md5Of("set");
    const testing::DescribedFile outside{"notes.txt", Bytes(testing::Md5Of("n")), Bytes(testing::Md5Of("n")), 1};
    const testing::DescribedFile inside{"a.bin", Bytes(testing::Md5Of("")), Bytes(testing::Md5Of("")), 0};
    std::string bytes =
        testing::Packet(setId, testing::kMainType,
                        testing::MainBody(16384, {testing::FileIdOf(inside)}, {testing::FileIdOf(outside)}))
        + testing::DescriptionPacket(setId, outside) + testing::DescriptionPacket(setId, inside);
    for (std::uint32_t exponent : {0u, 1u, 1u})
        bytes +=
            testing::Packet(setId, testing::kRecoverySliceType, testing::Little32(exponent) + std::string(16384, 'r'));
    const TempDir dir;
    const Par2Sets sets = GroupPar2Sets(ScanFile(dir.Write("x.par2", bytes)));
    ASSERT_EQ(sets.usable.size(), 1u);
    const Par2Set& set = sets.usable[0];
    ASSERT_EQ(set.files.size(), 2u);
    EXPECT_EQ(set.recoveryExponents, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_TRUE(set.files[0].recoverable);
    ASSERT_FALSE(set.files[1].recoverable);

    Par2FileVerdict whole;
    whole.lengthMatches = whole.md5Matches = true;
    Par2FileVerdict damaged = whole;
    damaged.md5Matches = false;
    EXPECT_EQ(AssessPar2Set(set, {whole, whole}).outcome, Par2Outcome::Intact);
    EXPECT_EQ(AssessPar2Set(set, {whole, damaged}).outcome, Par2Outcome::NotRepairable);
    EXPECT_EQ(AssessPar2Set(set, {whole, std::nullopt}).outcome, Par2Outcome::NotRepairable);
    const Par2Assessment grown = AssessPar2Set(set, {damaged, whole});
    EXPECT_EQ(grown.outcome, Par2Outcome::Repairable);
    EXPECT_EQ(grown.damagedSlices, 0u);
    EXPECT_EQ(grown.recoverySlices, 2u);
}

}  // namespace
}  // namespace rennox::platform
