#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/messages/ByteCountText.h"
#include "tests/core/join/JoinFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/CaseName.h"
#include "tests/support/FatMount.h"
#include "tests/support/LoopMount.h"
#include "tests/support/ReservedExt4.h"
#include "tests/support/SmallDisk.h"

using namespace rennox::testing;
using rennox::core::ByteCountText;
using rennox::core::kJoinAnyway;
using rennox::core::kReserveOnly;
using rennox::core::kReserveRisk;
using rennox::core::kRoomFreeLabel;
using rennox::core::kRoomNeededLabel;
using rennox::core::kRoomWithReserveLabel;
using rennox::core::kTotalAtLeast;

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
        const std::string name = (source.onTheDisk ? "disk/s" : "s") + std::to_string(i) + ".bin";
        AddSource(dir / name, SourceBytes(int(i), std::size_t(source.size)));
    }
    const std::string out = dir / "disk/out.bin";
    if (room.olderOutput > 0)
        dir.Write("disk/out.bin", std::string(std::size_t(room.olderOutput), 'o'));
    panel.deleteTicked = room.ticked;
    NameOutput(out);
    const auto before = Contents(dir / "disk");
    struct statvfs space {};
    ASSERT_EQ(::statvfs((dir / "disk").c_str(), &space), 0);
    const std::int64_t free = std::int64_t(space.f_bavail * space.f_frsize);

    joiner.Run();

    if (room.needed == 0) {
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_TRUE(RowNames().empty());
        EXPECT_EQ(ReadFile(out), Joined(0, int(room.sources.size())));
        return;
    }
    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kNoRoom) + "\n" + kRoomNeededLabel + ByteCountText(room.needed)
                                       + "\n" + kRoomFreeLabel + ByteCountText(free)});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(Contents(dir / "disk"), before);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
    EXPECT_FALSE(joiner.Joining());
}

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

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kTooLarge) + "\n" + ByteCountText(total)});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fat.Point()), {}), 0);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(std::int64_t(std::filesystem::file_size(paths[i])), GetParam().sources[i]) << i;
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(Join, JoinOntoFat,
                         ::testing::Values(Fat{"one source of 5 GiB", {5 * kGiB}, false},
                                           Fat{"two that fit alone but not together", {3 * kGiB, 2 * kGiB}, true},
                                           Fat{"one byte too many", {4 * kGiB}, false}),
                         CaseName());

// A sparse file of `size` bytes, which takes no room.
void MakeSparse(const std::string& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0) << path;
    ::close(fd);
}

class JoinOfHugeSizes : public JoinFixture {};

// Two files of 5 EiB add up past the largest size a file can have: the
// total says it is at least that rather than wrap round to a negative
// number, and the join is refused as too large, not for want of room.
TEST_F(JoinOfHugeSizes, NeitherWrapsTheTotalNorPassesItAsRoom)
{
    // tmpfs holds sparse files of any size up to the largest.
    const LoopMount tmpfs = LoopMount::Tmpfs();
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.SkipReason();
    constexpr std::int64_t kFiveEiB = std::int64_t{5} << 60;
    for (int i = 0; i < 2; ++i) {
        const std::string path = tmpfs.Point() + "/s" + std::to_string(i) + ".bin";
        MakeSparse(path, kFiveEiB);
        paths.push_back(path);
    }
    list.AddFiles(paths);
    ASSERT_EQ(RowNames(), paths);
    EXPECT_EQ(list.TotalLabel(), "合計 9223372036854775807" + std::string(kTotalAtLeast));
    NameOutput(tmpfs.Point() + "/out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kTooLarge)
                                                      + "\n9,223,372,036,854,775,807 バイト以上 (8,388,608 TiB)"});
    EXPECT_EQ(RowNames(), paths);
    EXPECT_FALSE(std::filesystem::exists(tmpfs.Point() + "/out.bin"));
    list.RemoveItem(0);
    EXPECT_EQ(list.TotalLabel(), "合計 " + std::to_string(kFiveEiB));
}

// Drops CAP_SYS_RESOURCE, as a root service or container may run without it.
bool DropReservedBlocksCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_RESOURCE)].effective &= ~CAP_TO_MASK(CAP_SYS_RESOURCE);
    data[CAP_TO_INDEX(CAP_SYS_RESOURCE)].permitted &= ~CAP_TO_MASK(CAP_SYS_RESOURCE);
    return ::syscall(SYS_capset, &header, data) == 0;
}

struct Reserve {
    const char* what;
    // Makes the filesystem in the image "$0", 5 % of it reserved.
    const char* make;
    bool asNobody;  // else as root without CAP_SYS_RESOURCE
};

class JoinIntoReservedBlocks : public JoinFixture, public ::testing::WithParamInterface<Reserve> {};

// ext4 keeps 5 % back for its reserved-blocks user, root by default, who
// may fill it without CAP_SYS_RESOURCE: a join that fits only there is
// written in full, never refused before its first byte.
TEST_P(JoinIntoReservedBlocks, WritesAJoinThatFitsOnlyThere)
{
    const Reserve& reserve = GetParam();
    if (reserve.asNobody && !CannotBecomeNobody().empty())
        GTEST_SKIP() << CannotBecomeNobody();
    const ReservedExt4 ext4({"sh", "-c", reserve.make}, dir.path());
    if (!ext4.Mounted())
        GTEST_SKIP() << ext4.SkipReason();
    ASSERT_EQ(ext4.Trouble(), "");
    AddSource(dir / "s.bin", SourceBytes(0, std::size_t(ext4.SizeInTheReserve())));
    ASSERT_EQ(::chmod((dir / "s.bin").c_str(), 0644), 0);
    const std::string out = ext4.Point() + "/out.bin";
    NameOutput(out);

    const auto join = [&] {
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{});
        // The ordinary user cannot know that the superblock names it, so it
        // is asked first, and goes on with "はい".
        EXPECT_EQ(sink.questions.size(), reserve.asNobody ? 1U : 0U);
        EXPECT_TRUE(RowNames().empty());
    };
    if (reserve.asNobody) {
        EXPECT_TRUE(RunAsNobody(join));
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!DropReservedBlocksCapability())
                ::_exit(2);
            join();
            ::_exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the join was refused or failed (printed above)";
    }
    EXPECT_TRUE(ReadFile(out) == contents[0]) << "the output differs from its source";
}

INSTANTIATE_TEST_SUITE_P(Join, JoinIntoReservedBlocks,
                         ::testing::Values(Reserve{"root without CAP_SYS_RESOURCE", "mkfs.ext4 -q -F -m 5 \"$0\"",
                                                   false},
                                           // The kernel reads the reserved-blocks user when it mounts.
                                           Reserve{"the user tune2fs -u made the reserved-blocks user",
                                                   "mkfs.ext4 -q -F -m 5 \"$0\" && tune2fs -u nobody \"$0\"", true}),
                         CaseName());

struct ReserveAnswer {
    const char* what;
    bool yes;
};

class JoinBeyondWhatIsAvailable : public JoinFixture, public ::testing::WithParamInterface<ReserveAnswer> {};

// Root's reserve may or may not be the ordinary user's to fill: a join that
// fits only with it is put to the user, naming the room free without and
// with it. "いいえ" ends it with nothing written; "はい" goes on, here into
// the reserve the user may not fill, where the kernel ends it.
TEST_P(JoinBeyondWhatIsAvailable, AsksAnOrdinaryUserWhetherToWriteIntoTheReserve)
{
    if (!CannotBecomeNobody().empty())
        GTEST_SKIP() << CannotBecomeNobody();
    const ReservedExt4 ext4({"mkfs.ext4", "-q", "-F", "-m", "5"}, dir.path());
    if (!ext4.Mounted())
        GTEST_SKIP() << ext4.SkipReason();
    ASSERT_EQ(ext4.Trouble(), "");
    const std::int64_t size = ext4.SizeInTheReserve();
    AddSource(dir / "s.bin", SourceBytes(0, std::size_t(size)));
    ASSERT_EQ(::chmod((dir / "s.bin").c_str(), 0644), 0);
    const std::string out = ext4.Point() + "/out.bin";
    NameOutput(out);
    sink.answer = GetParam().yes;

    EXPECT_TRUE(RunAsNobody([&] {
        joiner.Run();
        EXPECT_EQ(sink.questions, std::vector<std::string>{
                                      std::string(kReserveOnly) + "\n" + kRoomNeededLabel + ByteCountText(size) + "\n"
                                      + kRoomFreeLabel + ByteCountText(ext4.Available()) + "\n" + kRoomWithReserveLabel
                                      + ByteCountText(ext4.Free()) + "\n" + kReserveRisk + "\n" + kJoinAnyway});
        if (GetParam().yes) {
            ASSERT_EQ(sink.messages.size(), 1U);
            EXPECT_EQ(sink.messages[0], Because(kCreateFailed, ENOSPC, {dir / "s.bin", out}));
        } else {
            EXPECT_EQ(sink.messages, std::vector<std::string>{});
        }
        EXPECT_EQ(RowNames(), paths);
        EXPECT_FALSE(joiner.Joining());
        ASSERT_EQ(panel.endings.size(), 1U);
        EXPECT_FALSE(panel.endings[0].first);
    }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ext4.Point()), {}), 1) << "only lost+found";
    EXPECT_TRUE(ReadFile(paths[0]) == contents[0]);
}

INSTANTIATE_TEST_SUITE_P(Join, JoinBeyondWhatIsAvailable,
                         ::testing::Values(ReserveAnswer{"no", false}, ReserveAnswer{"yes", true}), CaseName());

// btrfs counts as free what its data cannot have; that is no room for
// anyone, CAP_SYS_RESOURCE or not.
TEST_F(JoinOntoBtrfs, GivesNoRoomThatIsFreeButNotAvailable)
{
    const LoopMount btrfs({"mkfs.btrfs", "-q", "-f"}, 160);
    if (!btrfs.Mounted())
        GTEST_SKIP() << btrfs.SkipReason();
    struct statvfs space {};
    ASSERT_EQ(::statvfs(btrfs.Point().c_str(), &space), 0);
    const std::int64_t available = std::int64_t(space.f_bavail * space.f_frsize);
    const std::int64_t free = std::int64_t(space.f_bfree * space.f_frsize);
    if (free - available < 2)
        GTEST_SKIP() << "this btrfs counts all its free room as available";
    // Sparse, and on another filesystem: the refusal costs no writes.
    const std::int64_t size = available + (free - available) / 2;
    MakeSparse(dir / "s.bin", size);
    paths.push_back(dir / "s.bin");
    list.AddFile(paths[0]);
    NameOutput(btrfs.Point() + "/out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kNoRoom) + "\n" + kRoomNeededLabel + ByteCountText(size) + "\n"
                                       + kRoomFreeLabel + ByteCountText(available)});
    EXPECT_EQ(RowNames(), paths);
}

}  // namespace
