#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "core/messages/Texts.h"
#include "tests/core/join/JoinFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/DropFsMount.h"
#include "tests/support/LoopMount.h"

using namespace rennox::testing;

namespace {

struct stat StatOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

std::vector<std::string> Tail(const std::vector<std::string>& paths, int from)
{
    return {paths.begin() + from, paths.end()};
}

// ---------------------------------------------------------------------------
// Media that acknowledge writes and flushes and keep nothing.

constexpr std::size_t kLyingSize = 64 << 10;

class JoinOnLyingMedia : public JoinFixture {
protected:
    // By default, room for the first source and part of the second.
    explicit JoinOnLyingMedia(long long keepBytes = kLyingSize + kLyingSize / 2) : fs(keepBytes) {}

    // The sources where they are, the output on the lying filesystem.
    void JoinOntoIt(int count, std::size_t size)
    {
        AddSources(count, size);
        NameOutputDeleting(fs.Point() + "/out.bin");
    }

    // The join stopped where the output's bytes did not read back.
    std::string NotReadBack() const { return std::string(kAppendFailed) + "\n" + fs.Point() + "/out.bin"; }

    DropFsMount fs;
};

// Runs the join in a child that may open only 64 descriptors, which makes
// a group of eight sources. The child's exit status: 0 when `held` holds
// afterwards, 1 when not, 2 when no limit could be set.
int JoinWithFewDescriptors(rennox::core::Joiner& joiner, const std::function<bool()>& held)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            ::_exit(2);
        joiner.Run();
        ::_exit(held() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(JoinOnLyingMedia, KeepsEverySourceWhoseBytesDidNotReadBack)
{
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    JoinOntoIt(4, kLyingSize);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{NotReadBack()});
    EXPECT_EQ(RowNames(), Tail(paths, 1));
    EXPECT_FALSE(std::filesystem::exists(paths[0])) << "the first source read back and went";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(ReadFile(paths[std::size_t(i)]), contents[std::size_t(i)]) << i;
    // What is really stored, as a remount would show it.
    fs.Unmount();
    EXPECT_TRUE(ReadFile(fs.Backing() + "/out.bin") == contents[0]) << "the output is cut back to the first source";
}

// An older output gives way only to a first source that reads back.
class JoinOnMediaThatKeepNothing : public JoinOnLyingMedia {
protected:
    JoinOnMediaThatKeepNothing() : JoinOnLyingMedia(0) {}
};

TEST_F(JoinOnMediaThatKeepNothing, LeavesTheOlderOutputAsItWas)
{
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    const std::string older = "the older output";
    std::ofstream(fs.Backing() + "/out.bin", std::ios::binary) << older;
    JoinOntoIt(2, kLyingSize);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{NotReadBack()});
    EXPECT_EQ(RowNames(), paths);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ReadFile(paths[std::size_t(i)]) == contents[std::size_t(i)]) << i;
    fs.Unmount();
    EXPECT_EQ(ReadFile(fs.Backing() + "/out.bin"), older);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fs.Backing()), {}), 1) << "no copy left behind";
}

// Groups of eight: the failing group is found out while the next is
// copied, and that one stays too.
class JoinOnLyingMediaInGroups : public JoinOnLyingMedia {
protected:
    static constexpr std::size_t kSize = 4096;
    static constexpr int kStored = 12;  // sources the medium keeps whole
    // AddSources makes source i kSize + i bytes long.
    JoinOnLyingMediaInGroups() : JoinOnLyingMedia(kStored * kSize + kStored * (kStored - 1) / 2 + 1000) {}
};

TEST_F(JoinOnLyingMediaInGroups, KeepsTheFailingSourceAndEveryOneAfterIt)
{
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    JoinOntoIt(40, kSize);

    EXPECT_EQ(JoinWithFewDescriptors(joiner,
                                     [this] {
                                         return sink.messages == std::vector<std::string>{NotReadBack()}
                                                && RowNames() == Tail(paths, kStored);
                                     }),
              0)
        << "another message or other rows (1), or no limit could be set (2)";
    for (int i = 0; i < kStored; ++i)
        EXPECT_FALSE(std::filesystem::exists(paths[std::size_t(i)])) << i;
    for (int i = kStored; i < 40; ++i)
        EXPECT_TRUE(ReadFile(paths[std::size_t(i)]) == contents[std::size_t(i)]) << i;
    fs.Unmount();
    EXPECT_TRUE(ReadFile(fs.Backing() + "/out.bin") == Joined(0, kStored));
}

// A clone on btrfs shares the sources' blocks: nothing was written, so
// nothing is read back, and every source goes.
class JoinOnBtrfs : public JoinFixture {
protected:
    LoopMount fs{{"mkfs.btrfs", "-q", "-f"}, 200};
};

TEST_F(JoinOnBtrfs, ClonedSourcesGoWithoutBeingReadBack)
{
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    for (int i = 0; i < 3; ++i)
        AddSource(fs.Point() + "/s" + std::to_string(i) + ".bin", SourceBytes(i, std::size_t(2) << 20));
    // A second link keeps the first source from becoming the output, so
    // that every source is cloned.
    ASSERT_EQ(::link(paths[0].c_str(), (fs.Point() + "/keep.bin").c_str()), 0);
    NameOutputDeleting(fs.Point() + "/out.bin");

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_TRUE(ReadFile(fs.Point() + "/out.bin") == contents[0] + contents[1] + contents[2]);
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// A source written during its copy stays on disk, and its bytes in the
// output no longer match any file: they are proven against what was
// written. Where the medium lost them, the join stops there, as for any
// source whose bytes did not read back, and no later source goes.
TEST_F(JoinOnLyingMedia, StopsWhereTheBytesOfAWrittenSourceDidNotReadBack)
{
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    JoinOntoIt(3, kLyingSize);
    if (const std::string cannot =
            WhileCopying(paths[1], [this] { std::ofstream(paths[1], std::ios::binary | std::ios::app) << "late"; });
        !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{NotReadBack()});
    EXPECT_EQ(RowNames(), Tail(paths, 1));
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_TRUE(ReadFile(paths[1]) == contents[1] + "late");
    EXPECT_TRUE(ReadFile(paths[2]) == contents[2]);
    fs.Unmount();
    EXPECT_TRUE(ReadFile(fs.Backing() + "/out.bin") == contents[0]);
}

// ---------------------------------------------------------------------------
// The first source moved into place.

class FirstSourceMoved : public JoinFixture {
protected:
    void SetUp() override { previousMask = ::umask(022); }
    void TearDown() override { ::umask(previousMask); }

    mode_t previousMask = 0;
    const std::string out = dir / "out.bin";
};

struct OutputMode {
    const char* what;
    bool exists;
    mode_t olderMode;  // the older output's, when there is one
    mode_t expected;
};

void PrintTo(const OutputMode& mode, std::ostream* os) { *os << mode.what; }

class FirstSourceMovedModes : public FirstSourceMoved, public ::testing::WithParamInterface<OutputMode> {};

TEST_P(FirstSourceMovedModes, OnTheSameFilesystemTheOutputIsTheFirstSource)
{
    AddSources(3);
    ::chmod(paths[0].c_str(), 0600);
    if (GetParam().exists) {
        dir.Write("out.bin", "older output");
        ::chmod(out.c_str(), GetParam().olderMode);
    }
    const ino_t firstInode = StatOf(paths[0]).st_ino;
    NameOutputDeleting(out);

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(StatOf(out).st_ino, firstInode) << "renamed, not copied";
    EXPECT_EQ(StatOf(out).st_mode & 07777, GetParam().expected);
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(Strays(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Join, FirstSourceMovedModes,
                         ::testing::Values(OutputMode{"a new output gets a new file's mode", false, 0, 0644},
                                           OutputMode{"an older output's mode is kept", true, 0640, 0640}),
                         [](const auto& info) { return info.index == 0 ? "NewOutput" : "OlderOutput"; });

TEST_F(FirstSourceMoved, NotWhenTheBoxIsUnticked)
{
    AddSources(2);
    const ino_t firstInode = StatOf(paths[0]).st_ino;
    NameOutput(out);

    joiner.Run();

    EXPECT_NE(StatOf(out).st_ino, firstInode);
    EXPECT_EQ(ReadFile(paths[0]), contents[0]);
    EXPECT_EQ(ReadFile(out), Joined(0, 2));
}

TEST_F(FirstSourceMoved, CopiedOntoAnotherFilesystem)
{
    const LoopMount other = LoopMount::Tmpfs();
    if (!other.Mounted())
        GTEST_SKIP() << other.SkipReason();
    AddSources(3);
    const std::string elsewhere = NameOutputDeleting(other.Point() + "/out.bin");

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(elsewhere), Joined(0, 3));
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(FirstSourceMoved, CopiedWhenTheSourceHasAnotherLink)
{
    AddSources(3);
    const std::string other = dir / "other-link.bin";
    ASSERT_EQ(::link(paths[0].c_str(), other.c_str()), 0);
    const ino_t firstInode = StatOf(paths[0]).st_ino;
    NameOutputDeleting(out);

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_NE(StatOf(out).st_ino, firstInode);
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(ReadFile(other), contents[0]) << "the other link is untouched";
    EXPECT_EQ(StatOf(other).st_nlink, nlink_t(1)) << "only the source's own name went";
}

TEST_F(FirstSourceMoved, NeverWhenTheUserCannotWriteTheSource)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running the join as another user needs root";
    AddSources(3);
    ::chown(dir.path().c_str(), kNobody, kNobody);
    for (const std::string& path : paths)
        ::chown(path.c_str(), kNobody, kNobody);
    ::chmod(paths[0].c_str(), 0444);
    const ino_t firstInode = StatOf(paths[0]).st_ino;
    NameOutputDeleting(out);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        joiner.Run();
        ::_exit(sink.messages.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become uid " << kNobody;

    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_NE(StatOf(out).st_ino, firstInode) << "a file the user may not write never becomes the output";
    if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(ReadFile(out), Joined(0, 3));
    }
}

// ---------------------------------------------------------------------------
// Several sources share one flush: a failure among them still leaves the
// output holding exactly the sources before the failing one, those
// deleted, and every later one kept. (A full disk: JoinFullDiskTest; bytes
// that do not read back: JoinOnLyingMedia above.)

class JoinGroup : public JoinFixture {};

TEST_F(JoinGroup, ASourceThatVanishesAmongOthersKeepsItAndAllAfterIt)
{
    AddSources(6, 2000);
    const std::string out = NameOutputDeleting(dir / "out.bin");
    OnPosition(4, [this] { std::filesystem::remove(paths[3]); });

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Because(kOpenFailed, ENOENT, {paths[3]})});
    EXPECT_EQ(RowNames(), Tail(paths, 3));
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(std::filesystem::exists(paths[std::size_t(i)])) << i;
    for (int i = 4; i < 6; ++i)
        EXPECT_EQ(ReadFile(paths[std::size_t(i)]), contents[std::size_t(i)]) << i;
    EXPECT_TRUE(Strays(out).empty());
}

// Each source waiting for the flush keeps a descriptor open; many desktops
// allow a process only 1,024.
TEST_F(JoinGroup, NeverWaitsWithMoreSourcesThanDescriptorsAllow)
{
    AddSources(200, 100);
    const std::string out = NameOutputDeleting(dir / "out.bin");

    EXPECT_EQ(JoinWithFewDescriptors(joiner, [this] { return sink.messages.empty() && list.RowCount() == 0; }), 0)
        << "a message, or rows left (1), or no limit could be set (2)";
    EXPECT_TRUE(ReadFile(out) == Joined(0, 200));
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// Written while it waits for the flush, a source no longer holds what was
// read: it is not compared, it stays, and the join goes on.
TEST_F(JoinGroup, ASourceWrittenWhileWaitingStaysAndTheJoinGoesOn)
{
    AddSources(3, 2000);
    const std::string out = NameOutputDeleting(dir / "out.bin");
    OnPosition(3, [this] { std::ofstream(paths[1], std::ios::binary | std::ios::app) << "late"; });

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(rennox::core::kWrittenElsewhere) + "\n" + paths[1]});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(ReadFile(paths[1]), contents[1] + "late");
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
}

// A process at its limit of threads still deletes what it joined: the group
// is checked and its sources closed on the join's own thread. Only an
// ordinary user's threads are limited.
TEST_F(JoinGroup, DeletesWithoutAThreadOfItsOwn)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    AddSources(5, 2000);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string out = NameOutputDeleting(dir / "out.bin");

    EXPECT_TRUE(RunAsNobody([&] {
        const rlimit none{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
        EXPECT_THROW(std::thread([] {}).join(), std::system_error);
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{});
        EXPECT_EQ(list.RowCount(), 0u);
    }));
    EXPECT_TRUE(ReadFile(out) == Joined(0, 5));
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// ---------------------------------------------------------------------------
// The output's name is where the user finds the joined sources: once it no
// longer names the output, nothing more goes; and should the output then hold
// the only bytes of a source already deleted (the first, moved into place),
// those are written back before the join lets go of the output.

using rennox::core::kOutputNameLost;
using rennox::core::kSavedAs;
using rennox::core::kSourcesRestored;
using rennox::core::kSourcesRestoredBeside;

struct Loss {
    const char* what;
    bool renamedOver;  // else removed
    bool firstNameTaken;  // another file has the first source's name by then
};

void PrintTo(const Loss& l, std::ostream* os) { *os << l.what; }

class OutputLost : public JoinFixture, public ::testing::WithParamInterface<Loss> {};

TEST_P(OutputLost, TheDeletedSourcesBytesAreWrittenBack)
{
    const Loss l = GetParam();
    AddSources(4, 2000);
    const std::string out = NameOutputDeleting(dir / "out.bin");
    const std::string theirs = "another program's file";
    OnPosition(3, [&] {
        if (l.renamedOver)
            ASSERT_EQ(::rename(dir.Write("other.tmp", theirs).c_str(), out.c_str()), 0);
        else
            ASSERT_TRUE(std::filesystem::remove(out));
        if (l.firstNameTaken)
            dir.Write("s0.bin", "a new file of that name");
    });

    joiner.Run();

    const std::string failure = std::string(kAppendFailed) + "\n" + kOutputNameLost + "\n" + out;
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], failure);
    EXPECT_EQ(RowNames(), Tail(paths, 1));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(ReadFile(paths[std::size_t(i)]), contents[std::size_t(i)]) << i;
    EXPECT_EQ(ReadFile(out), l.renamedOver ? std::optional<std::string>(theirs) : std::nullopt);
    if (!l.firstNameTaken) {
        EXPECT_EQ(sink.messages[1], std::string(kSourcesRestored) + "\n" + paths[0]);
        EXPECT_EQ(ReadFile(paths[0]), contents[0]);
        return;
    }
    const std::string heading = std::string(kSourcesRestoredBeside) + "\n" + paths[0] + kSavedAs;
    ASSERT_EQ(sink.messages[1].substr(0, heading.size()), heading);
    const std::string beside = sink.messages[1].substr(heading.size());
    EXPECT_EQ(beside.substr(0, paths[0].size() + 10), paths[0] + ".restored-");
    EXPECT_EQ(ReadFile(beside), contents[0]);
    EXPECT_EQ(ReadFile(paths[0]), "a new file of that name");
}

INSTANTIATE_TEST_SUITE_P(Join, OutputLost,
                         ::testing::Values(Loss{"Removed", false, false}, Loss{"RenamedOver", true, false},
                                           Loss{"RemovedAndTheFirstNameTaken", false, true}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
