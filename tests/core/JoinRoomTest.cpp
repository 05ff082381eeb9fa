/*
 * Checks what a join refuses before it writes anything, and what it must still let through, on
 * mounted filesystems of three kinds. JoinRoom puts the output on a small tmpfs and sets the size
 * of the sources against the free space. JoinOntoBtrfs fills a btrfs so far that the join can
 * succeed only by sharing blocks, and JoinOntoFat uses sparse sources to pass FAT's file size
 * limit without needing the space. Each test skips when its mount is not to be had. The mount
 * object comes first in each, since files go onto it, and lives until the checks are over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/core/JoinFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/FatMount.h"
#include "tests/support/LoopMount.h"
#include "tests/support/SmallDisk.h"

using namespace rennox::testing;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

struct Source {
    std::int64_t size;
    bool onTheDisk;  // else on the test folder's own filesystem
};

struct Room {
    const char* what;
    std::vector<Source> sources;
    std::int64_t olderOutput;  // bytes of an older output on the disk; 0 for none
    bool ticked;
    std::int64_t needed;  // what the message names; 0 when the join goes ahead
};

class JoinRoom : public JoinFixture, public ::testing::WithParamInterface<Room> {
public:
    // Every file of the folder and its bytes.
    static std::map<std::string, std::string> Contents(const std::string& folder)
    {
        // Keyed by name because a directory is iterated in no particular order, so two snapshots
        // can be compared directly. A file that cannot be read is entered as "?".
        std::map<std::string, std::string> contents;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            contents[entry.path().filename()] = ReadFile(entry.path()).value_or("?");
        return contents;
    }
};

// An 8 MiB tmpfs takes the output.
TEST_P(JoinRoom, RefusesBeforeTheFirstByteOnlyWhatCanNeverFit)
{
    const Room& room = GetParam();
    const SmallDisk disk(dir / "disk", "8m");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Failure();
    for (std::size_t i = 0; i < room.sources.size(); ++i) {
        const Source& source = room.sources[i];
        // The name carries the folder: source 0 becomes disk/s0.bin on the tmpfs and s0.bin beside
        // the mount point otherwise.
        const std::string name = (source.onTheDisk ? "disk/s" : "s") + std::to_string(i) + ".bin";
        AddSource(dir / name, SourceBytes(int(i), std::size_t(source.size)));
    }
    const std::string out = dir / "disk/out.bin";
    if (room.olderOutput > 0)
        dir.Write("disk/out.bin", std::string(std::size_t(room.olderOutput), 'o'));
    panel.deleteTicked = room.ticked;
    NameOutput(out);
    // The snapshot takes in the older output and the sources on the disk, so the comparison after
    // a refusal notices a changed file as well as a stray new one.
    const auto before = Contents(dir / "disk");
    struct statvfs space {};
    ASSERT_EQ(::statvfs((dir / "disk").c_str(), &space), 0);
    // Measured after the sources and the older output are in place and right before the run,
    // because the message is expected to quote this very number. f_bavail counts blocks of
    // f_frsize bytes that an unprivileged user may still take.
    const std::int64_t free = std::int64_t(space.f_bavail * space.f_frsize);

    joiner.Run();

    if (room.needed == 0) {
        EXPECT_TRUE(sink.messages.empty());
        // A finished join empties the list whether or not the sources were to be deleted; the
        // cases with needed 0 include one of each.
        EXPECT_TRUE(RowNames().empty());
        EXPECT_EQ(ReadFile(out), Joined(0, int(room.sources.size())));
        return;
    }
    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kNoRoom) + "\n必要な容量 " + std::to_string(room.needed)
                                       + " バイト\n空き容量 " + std::to_string(free) + " バイト"});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(Contents(dir / "disk"), before);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
    EXPECT_FALSE(joiner.Joining());
}

// The disk has 8 MiB. Three sources of 3 MiB need 9 and are refused, two need 6 and fit. Beside an
// older output of 5 MiB only 3 are free, so 4 MiB are refused even though the old file would be
// replaced in the end. Sources of 5 and 1 MiB on the disk itself leave 2 MiB free: kept, their
// copy of 6 MiB cannot fit; deleted one after the other, they make room for the output as it
// grows.
INSTANTIATE_TEST_SUITE_P(
    Join, JoinRoom,
    ::testing::Values(
        Room{"sources elsewhere larger than the room",
             {{3 * kMiB, false}, {3 * kMiB, false}, {3 * kMiB, false}},
             0,
             false,
             9 * kMiB},
        Room{"sources elsewhere that fit", {{3 * kMiB, false}, {3 * kMiB, false}}, 0, false, 0},
        Room{"sources elsewhere give back nothing here when deleted",
             {{3 * kMiB, false}, {3 * kMiB, false}, {3 * kMiB, false}},
             0,
             true,
             9 * kMiB},
        Room{"an older output gives back nothing before the first source is in",
             {{2 * kMiB, false}, {2 * kMiB, false}},
             5 * kMiB,
             false,
             4 * kMiB},
        Room{"sources on the disk, kept, are copied whole", {{5 * kMiB, true}, {kMiB, true}}, 0, false, 6 * kMiB},
        Room{"sources on the disk, deleted, fit by giving their room to the output",
             {{5 * kMiB, true}, {kMiB, true}},
             0,
             true,
             0}),
    CaseName());

class JoinOntoBtrfs : public JoinFixture {};

// btrfs clones a source within itself: sources that fill most of it still
// join beside themselves, the output sharing their blocks.
TEST_F(JoinOntoBtrfs, CountsNothingForSourcesItClones)
{
    const LoopMount btrfs({"mkfs.btrfs", "-q", "-f"}, 160);
    if (!btrfs.Mounted())
        GTEST_SKIP() << btrfs.SkipReason();
    for (int i = 0; i < 2; ++i)
        AddSource(btrfs.Point() + "/s" + std::to_string(i) + ".bin", SourceBytes(i, 32 << 20));
    const std::string out = btrfs.Point() + "/out.bin";
    NameOutput(out);
    // btrfs counts its room taken once the writes are on the disk.
    ::sync();
    struct statvfs space {};
    ASSERT_EQ(::statvfs(btrfs.Point().c_str(), &space), 0);
    // 64 MiB is the size of both sources together, twice 32 MiB. With less than that free, a join
    // that succeeds cannot have copied them.
    ASSERT_LT(std::int64_t(space.f_bavail * space.f_frsize), 64 << 20) << "the copies would fit anyway";

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(out), Joined(0, 2));
}

struct Fat {
    const char* what;
    std::vector<std::int64_t> sources;  // sparse, so that they take no room of their own
    bool ticked;
};

class JoinOntoFat : public JoinFixture, public ::testing::WithParamInterface<Fat> {};

// FAT holds no file of 4 GiB or more, however much room it has.
TEST_P(JoinOntoFat, RefusesAnOutputTooLargeForItBeforeTheFirstByte)
{
    const FatMount fat(64);
    if (!fat.Mounted())
        GTEST_SKIP() << fat.SkipReason();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < GetParam().sources.size(); ++i) {
        const std::string path = dir / ("s" + std::to_string(i) + ".bin");
        // The file is made by hand because AddSource takes the bytes themselves, so its path and
        // row are added by hand below as well. contents gets no entry for it, which is why the
        // last check compares sizes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(GetParam().sources[i])), 0);
        ::close(fd);
        paths.push_back(path);
        list.AddFile(path);
        total += GetParam().sources[i];
    }
    panel.deleteTicked = GetParam().ticked;
    NameOutput(fat.Point() + "/out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kTooLarge) + "\n" + std::to_string(total) + " バイト"});
    EXPECT_EQ(RowNames(), paths);
    // No entry at all: neither an empty output nor a temporary file may have been created before
    // the refusal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fat.Point()), {}), 0);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(std::int64_t(std::filesystem::file_size(paths[i])), GetParam().sources[i]) << i;
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// The limit is held against the sum of the sources: 3 and 2 GiB would each fit but make 5 GiB, and
// deleting them as they are joined does not help. 4 GiB is 4294967296 bytes, one more than the
// largest file FAT can hold.
INSTANTIATE_TEST_SUITE_P(Join, JoinOntoFat,
                         ::testing::Values(Fat{"one source of 5 GiB", {5 * kGiB}, false},
                                           Fat{"two that fit alone but not together", {3 * kGiB, 2 * kGiB}, true},
                                           Fat{"one byte too many", {4 * kGiB}, false}),
                         CaseName());

}  // namespace
