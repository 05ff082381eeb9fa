#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>

#include "core/messages/Texts.h"
#include "tests/core/join/JoinFixture.h"
#include "tests/support/DropFsMount.h"
#include "tests/support/FileAttributes.h"
#include "tests/support/LoopMount.h"
#include "tests/support/SmallDisk.h"

using namespace rennox::testing;

namespace {

// What a case mounts or sets, kept until the join has ended.
struct Scene {
    std::optional<SmallDisk> disk;
    std::optional<DropFsMount> fuse;
    std::optional<LoopMount> ext4;
    std::optional<InodeFlags> flags;
};

struct Cause {
    const char* what;
    // Makes the sources and names the output; says why it cannot, or nothing.
    std::function<std::string(JoinFixture&, Scene&)> prepare;
    const char* first;
    int error;
    // The source whose copy failed, named above the output; -1 where the
    // output failed alone.
    int copied;
    bool droppedBytesLeft;
};

void PrintTo(const Cause& cause, std::ostream* os) { *os << cause.what; }

class JoinFailureCause : public JoinFixture, public ::testing::WithParamInterface<Cause> {};

// Whatever step fails, the message keeps its first line and adds the
// system's words for the error under it, then the files it is about, and
// says so where the output could not be cut back to the sources it holds
// whole.
TEST_P(JoinFailureCause, IsToldUnderTheFailure)
{
    Scene scene;
    if (const std::string reason = GetParam().prepare(*this, scene); !reason.empty())
        GTEST_SKIP() << reason;

    joiner.Run();

    scene.flags.reset();
    const std::string out = edit.text;
    std::string expected = GetParam().copied < 0 ? Because(GetParam().first, GetParam().error, {out})
                                                 : Because(GetParam().first, GetParam().error,
                                                           {paths[std::size_t(GetParam().copied)], out});
    if (GetParam().droppedBytesLeft)
        expected += "\n" + std::string(rennox::core::kDroppedBytesLeft);
    EXPECT_EQ(sink.messages, std::vector<std::string>{expected});
}

std::string OutputUnderARegularFile(JoinFixture& f, Scene&)
{
    f.AddSources(2);
    f.NameOutput(f.dir.Write("plain", "a file, not a folder") + "/out.bin");
    return {};
}

std::string OutputOnAReadOnlyDisk(JoinFixture& f, Scene& scene)
{
    f.AddSources(2);
    const std::string where = f.dir / "disk";
    scene.disk.emplace(where, "1m");
    if (!scene.disk->Mounted())
        return "cannot mount a tmpfs here: " + scene.disk->Failure();
    if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("cannot make the tmpfs read-only: ") + std::strerror(errno);
    f.NameOutput(where + "/out.bin");
    return {};
}

// Room for all three sources when the join begins; another program takes
// all but a little of it before the third.
std::string OutputOnADiskFilledMeanwhile(JoinFixture& f, Scene& scene)
{
    constexpr std::int64_t kDisk = 1 << 20;
    f.AddSources(3, 100 * 1024);
    const std::string where = f.dir / "disk";
    scene.disk.emplace(where, std::to_string(kDisk));
    if (!scene.disk->Mounted())
        return "cannot mount a tmpfs here: " + scene.disk->Failure();
    f.NameOutput(where + "/out.bin");
    f.OnPosition(3, [filler = where + "/filler"] {
        std::ofstream(filler, std::ios::binary) << std::string(kDisk - (220 << 10), 'f');
    });
    return {};
}

// The output's flush fails, as a dying disk's does: deletion ticked, the
// first source's copy is flushed and read back before its Commit.
std::string OutputWhoseFlushFails(JoinFixture& f, Scene& scene)
{
    f.AddSources(2);
    scene.fuse.emplace(-1, DropFsMount::Caching::None, DropFsMount::Failing::Syncs);
    if (!scene.fuse->Mounted())
        return scene.fuse->SkipReason();
    f.NameOutputDeleting(scene.fuse->Point() + "/out.bin");
    return {};
}

// Deletion ticked, the first source is written during its copy: its bytes
// in the output must then stand for themselves, and the digest taken of
// them reads the output from a disk whose every read fails.
std::string OutputUnreadableForTheDigestOfARewrittenSource(JoinFixture& f, Scene& scene)
{
    f.AddSources(2);
    scene.fuse.emplace(-1, DropFsMount::Caching::None, DropFsMount::Failing::Reads);
    if (!scene.fuse->Mounted())
        return scene.fuse->SkipReason();
    f.NameOutputDeleting(scene.fuse->Point() + "/out.bin");
    const std::string first = f.paths[0];
    return f.WhileCopying(first, [first] { std::ofstream(first, std::ios::binary | std::ios::app) << "late"; });
}

// The second source lies on a disk whose every read fails.
std::string SourceThatCannotBeRead(JoinFixture& f, Scene& scene)
{
    f.AddSources(1);
    scene.fuse.emplace(-1, DropFsMount::Caching::None, DropFsMount::Failing::Reads);
    if (!scene.fuse->Mounted())
        return scene.fuse->SkipReason();
    // Written behind the mount, so that no page of it is cached in front.
    f.AddSource(scene.fuse->Point() + "/s1.bin", SourceBytes(1, 3000), scene.fuse->Backing() + "/s1.bin");
    f.NameOutput(f.dir / "out.bin");
    return {};
}

// Another program makes the output immutable while the second source is
// copied: its write fails, and so does cutting the output back. On ext4,
// which refuses writes to an immutable file through a descriptor opened
// before; tmpfs lets them through.
std::string OutputMadeImmutableDuringACopy(JoinFixture& f, Scene& scene)
{
    f.AddSources(2);
    scene.ext4.emplace(std::vector<std::string>{"mkfs.ext4", "-q", "-F"}, 16);
    if (!scene.ext4->Mounted())
        return scene.ext4->SkipReason();
    const std::string out = scene.ext4->Point() + "/out.bin";
    f.NameOutput(out);
    return f.WhileCopying(f.paths[1], [&scene, out] {
        scene.flags.emplace(out, FS_IMMUTABLE_FL);
        EXPECT_EQ(scene.flags->Error(), "");
    });
}

INSTANTIATE_TEST_SUITE_P(
    Join, JoinFailureCause,
    ::testing::Values(
        Cause{"output under a regular file", OutputUnderARegularFile, kCreateFailed, ENOTDIR, -1, false},
        Cause{"output on a read-only disk", OutputOnAReadOnlyDisk, kCreateFailed, EROFS, -1, false},
        Cause{"output on a disk filled meanwhile", OutputOnADiskFilledMeanwhile, kAppendFailed, ENOSPC, 2, false},
        Cause{"output whose flush fails", OutputWhoseFlushFails, kAppendFailed, EIO, -1, false},
        Cause{"source that cannot be read", SourceThatCannotBeRead, kAppendFailed, EIO, 1, false},
        Cause{"output unreadable for the digest of a rewritten source", OutputUnreadableForTheDigestOfARewrittenSource,
              kCreateFailed, EIO, -1, false},
        Cause{"output made immutable during a copy", OutputMadeImmutableDuringACopy, kAppendFailed, EPERM, 1, true}));

}  // namespace
