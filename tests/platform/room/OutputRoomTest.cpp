/*
 * Tests how much free room a join needs and what the output's filesystem can do. The first part is
 * plain arithmetic: a table of rows and terms goes through LeastRoomNeeded and MayStayUnwritten,
 * with no disk involved. The second part mounts small real filesystems, asks the probes about them
 * through a folder's descriptor, and then checks that no probe file stays behind. Where a
 * filesystem cannot be mounted, its test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/room/ExtentSharing.h"
#include "platform/room/LargestFile.h"
#include "platform/room/MountTable.h"
#include "platform/room/RoomNeeded.h"
#include "tests/support/CaseName.h"
#include "tests/support/FatMount.h"
#include "tests/support/LoopMount.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

struct Need {
    const char* what;
    std::vector<RowForRoom> rows;
    RoomTerms terms;
    std::int64_t least;
    std::int64_t unwritten;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const Need& need, std::ostream* os) { *os << need.what; }

class LeastRoom : public ::testing::TestWithParam<Need> {};

TEST_P(LeastRoom, IsThePeakOfTheCheapestWayTheJoinMayGo)
{
    EXPECT_EQ(LeastRoomNeeded(GetParam().rows, GetParam().terms), GetParam().least);
    EXPECT_EQ(MayStayUnwritten(GetParam().rows, GetParam().terms), GetParam().unwritten);
}

// Rows: size, on the output's filesystem, on its mount, last row of its file.
constexpr RowForRoom Elsewhere(std::int64_t size) { return {size, false, false, true}; }
constexpr RowForRoom Beside(std::int64_t size) { return {size, true, false, true}; }
constexpr RowForRoom OnItsMount(std::int64_t size, bool last = true) { return {size, true, true, last}; }
constexpr RoomTerms kKept{false, false};
constexpr RoomTerms kKeptCloning{false, true};
constexpr RoomTerms kDeleted{true, false};
constexpr RoomTerms kDeletedCloning{true, true};

// The least room is the highest point of a running sum, not its end. In the mixed case 100 + 300
// gives 400, the 300 are freed once copied, and the last 100 brings it only to 200, so 400 is
// needed. For the file listed twice: 100, then 150, back to 100 as the 50 go, then 200. A file
// renamed in adds nothing to the sum, and its size is what may stay unwritten.
INSTANTIATE_TEST_SUITE_P(
    Room, LeastRoom,
    ::testing::Values(
        Need{"no rows", {}, kDeleted, 0, 0}, Need{"elsewhere, kept", {Elsewhere(100), Elsewhere(200)}, kKept, 300, 0},
        Need{"elsewhere, deleted: nothing comes back here", {Elsewhere(100), Elsewhere(200)}, kDeleted, 300, 0},
        Need{"elsewhere, on a cloning filesystem", {Elsewhere(100), Elsewhere(200)}, kKeptCloning, 300, 0},
        Need{"beside, kept", {Beside(100), Beside(200)}, kKept, 300, 0},
        Need{"beside, kept, cloned", {Beside(100), Beside(200)}, kKeptCloning, 0, 0},
        Need{"beside, deleted: the largest at once", {Beside(100), Beside(200), Beside(50)}, kDeleted, 200, 0},
        Need{"on the mount, deleted: the first renamed in",
             {OnItsMount(500), Beside(200), Beside(50)},
             kDeleted,
             200,
             500},
        Need{"on the mount, kept: the first copied", {OnItsMount(500), Beside(200)}, kKept, 700, 0},
        Need{"on the mount, deleted, but listed again: copied, and gone only after its last row",
             {OnItsMount(100, false), Beside(50), OnItsMount(100)},
             kDeleted,
             200,
             0},
        Need{"deleted, mixed: what comes from elsewhere stays counted",
             {Elsewhere(100), Beside(300), Elsewhere(100)},
             kDeleted,
             400,
             0},
        Need{"deleted and cloned: a clone costs nothing and frees nothing",
             {Elsewhere(100), Beside(300), Elsewhere(50)},
             kDeletedCloning,
             150,
             0}),
    CaseName());

bool Empty(const std::string& folder)
{
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

FileDescriptor OpenFolder(const std::string& path)
{
    // O_PATH only locates the folder and does not open it for reading, so the probes must manage
    // with such a descriptor.
    return FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Asked, not guessed from names: tmpfs cannot clone, btrfs can; the probe
// files leave nothing behind.
TEST(OutputFilesystem, SaysWhetherItClones)
{
    const LoopMount tmpfs = LoopMount::Tmpfs();
    const LoopMount btrfs({"mkfs.btrfs", "-q", "-f"}, 160);
    if (!tmpfs.Mounted() || !btrfs.Mounted())
        GTEST_SKIP() << tmpfs.SkipReason() << btrfs.SkipReason();
    // The temporary FileDescriptor lives until the end of the full expression, so it outlasts the
    // call that uses its number.
    EXPECT_FALSE(CopiesMayShareExtents(OpenFolder(tmpfs.Point()).Get()));
    EXPECT_TRUE(CopiesMayShareExtents(OpenFolder(btrfs.Point()).Get()));
    EXPECT_TRUE(Empty(tmpfs.Point()));
    EXPECT_TRUE(Empty(btrfs.Point()));
}

// Goes from descriptor to mount id to the table's entry. An unknown id or a mount not in the table
// gives an empty string; the type is returned as a copy because the table ends with the call.
std::string MountTypeOf(int folder)
{
    const MountTable mounts;
    const auto id = MountIdOf(folder, "");
    const MountTable::Mount* mount = id ? mounts.Find(*id) : nullptr;
    return mount ? mount->type : std::string();
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// ext2 with 1 KiB blocks maps a file through blocks of block numbers: its
// kernel holds no file beyond about 16 GiB.
TEST(OutputFilesystem, TellsTheLargestFileItTakes)
{
    const LoopMount ext2({"mkfs.ext2", "-q", "-F", "-b", "1024"}, 16);
    const FatMount fat(64);
    if (!ext2.Mounted() || !fat.Mounted())
        GTEST_SKIP() << ext2.SkipReason() << fat.SkipReason();
    const FileDescriptor small(OpenFolder(ext2.Point()));
    EXPECT_EQ(MountTypeOf(small.Get()), "ext2");
    // A 1 KiB block holds 256 block numbers of 4 bytes, so three levels reach 256 * 256 * 256
    // blocks, or 16 GiB: 8 and 32 lie clearly on either side.
    EXPECT_TRUE(FilesystemTakes(small.Get(), "ext2", 8 * kGiB));
    EXPECT_FALSE(FilesystemTakes(small.Get(), "ext2", 32 * kGiB));

    const FileDescriptor fatFolder(OpenFolder(fat.Point()));
    const std::string type = MountTypeOf(fatFolder.Get());
    EXPECT_TRUE(type == "vfat" || type == "fuse.fusefat") << type;
    // FAT keeps a file's size in 32 bits, so 4 GiB - 1 is the largest that fits.
    EXPECT_TRUE(FilesystemTakes(fatFolder.Get(), type, 4 * kGiB - 1));
    EXPECT_FALSE(FilesystemTakes(fatFolder.Get(), type, 4 * kGiB));

    EXPECT_TRUE(Empty(ext2.Point() + "/lost+found"));
    // mkfs itself makes lost+found, so one entry means that the probes left nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ext2.Point()), {}), 1);
    EXPECT_TRUE(Empty(fat.Point()));
}

}  // namespace
