#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/files/FileDescriptor.h"
#include "tests/core/join/JoinFixture.h"
#include "tests/support/AsNobody.h"
#include "tests/support/CaseName.h"
#include "tests/support/DropFsMount.h"
#include "tests/support/FileAttributes.h"
#include "tests/support/LoopMount.h"
#include "tests/support/OpenGate.h"
#include "tests/support/OtherWriter.h"

using namespace rennox::testing;
using rennox::core::kFilesCounted;
using rennox::core::kMoreSources;
using rennox::platform::FileDescriptor;

namespace {

// Ready for the ordinary user's join, run through RunAsNobody: three sources
// made as root, and for the output a folder of the user's own in the
// test's folder, which the user may enter.
class NobodysJoin : public JoinFixture {
protected:
    void SetUp() override
    {
        if (const std::string reason = CannotBecomeNobody(); !reason.empty())
            GTEST_SKIP() << reason;
        AddSources(3);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_TRUE(std::filesystem::create_directory(mine));
        ASSERT_EQ(::chown(mine.c_str(), kNobody, kNogroup), 0);
    }

    const std::string mine = dir / "mine";
};

// ---------------------------------------------------------------------------
// Another program at the second of three sources, deletion ticked: every
// source is joined as it was read, the written one stays on disk and the
// join ends by naming it.

struct Writer {
    const char* what;
    // Acts on the second source; `during` runs while it is copied.
    std::function<void(JoinFixture&, FileDescriptor& held)> before;
    std::function<void(JoinFixture&)> during;
};

void PrintTo(const Writer& writer, std::ostream* os) { *os << writer.what; }

using JoinPlace = JoinFixture;

class AnotherWriter : public JoinFixture, public ::testing::WithParamInterface<Writer> {};

TEST_P(AnotherWriter, KeepsTheSourceItWroteAndNamesIt)
{
    AddSources(3, 8192);
    const std::string out = NameOutputDeleting(dir / "out.bin");
    FileDescriptor held;
    GetParam().before(*this, held);
    if (const std::string cannot = WhileCopying(paths[1], [this] { GetParam().during(*this); }); !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {paths[1]})});
    EXPECT_EQ(list.RowCount(), 0u);
    // The join read the second source after the writer: as long as it was
    // when opened, as it is now.
    const std::optional<std::string> second = ReadFile(paths[1]);
    ASSERT_TRUE(second);
    EXPECT_TRUE(ReadFile(out) == contents[0] + second->substr(0, contents[1].size()) + contents[2]);
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_TRUE(std::filesystem::exists(paths[1]));
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
    EXPECT_FALSE(joiner.Joining());
}

const auto nobodyBefore = [](JoinFixture&, FileDescriptor&) {};
const auto nobodyDuring = [](JoinFixture&) {};

INSTANTIATE_TEST_SUITE_P(
    Join, AnotherWriter,
    ::testing::Values(
        Writer{"same size rewritten, times put back", nobodyBefore,
               [](JoinFixture& f) { ASSERT_TRUE(RewriteStart(f.paths[1], std::string(4096, 'N'), true)); }},
        Writer{"appended to", nobodyBefore,
               [](JoinFixture& f) { std::ofstream(f.paths[1], std::ios::binary | std::ios::app) << "late"; }},
        Writer{"replaced by an equal file", nobodyBefore,
               [](JoinFixture& f) { std::filesystem::rename(f.dir.Write("other", f.contents[1]), f.paths[1]); }},
        Writer{"open for writing since before the join, writing nothing",
               [](JoinFixture& f, FileDescriptor& held) {
                   held = FileDescriptor(::open(f.paths[1].c_str(), O_WRONLY | O_CLOEXEC));
                   ASSERT_TRUE(held.IsOpen());
               },
               nobodyDuring}));

// A join that fails after keeping a source says both: first why it stopped,
// then which joined source is still there.
TEST_F(JoinPlace, SaysTheFailureThenTheSourcesKept)
{
    AddSources(3);
    NameOutputDeleting(dir / "out.bin");
    FileDescriptor held(::open(paths[1].c_str(), O_WRONLY | O_CLOEXEC));
    std::filesystem::remove(paths[2]);

    joiner.Run();

    EXPECT_EQ(sink.messages, (std::vector<std::string>{Because(kOpenFailed, ENOENT, {paths[2]}),
                                                       Naming(kWrittenElsewhere, {paths[1]})}));
    EXPECT_EQ(RowNames(), std::vector<std::string>{paths[2]});
    EXPECT_EQ(ReadFile(dir / "out.bin"), Joined(0, 2));
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_EQ(ReadFile(paths[1]), contents[1]);
}

// ---------------------------------------------------------------------------
// Whole-second times: a same-size write within one second leaves size and
// times as they were, and still the source stays.

class JoinOnCoarseTimes : public JoinFixture {};

TEST_F(JoinOnCoarseTimes, KeepsASourceRewrittenWithinOneTick)
{
    const LoopMount disk({"mkfs.ext4", "-q", "-F", "-I", "128"}, 16);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason();
    const std::string source = disk.Point() + "/source.bin";
    const std::string other = disk.Point() + "/other.bin";
    const std::string out = dir / "out.bin";
    const std::string old = SourceBytes(0, 16384);
    const std::string rewritten = std::string(4096, 'N') + old.substr(4096);

    constexpr int kAttempts = 5;
    bool withinOneTick = false;
    for (int attempt = 0; attempt < kAttempts && !withinOneTick; ++attempt) {
        std::ofstream(source, std::ios::binary | std::ios::trunc) << old;
        std::ofstream(other, std::ios::binary | std::ios::trunc) << "other";
        struct stat before {};
        ASSERT_EQ(::stat(source.c_str(), &before), 0);
        list.RemoveAll();
        sink.messages.clear();
        list.AddFile(other);
        list.AddFile(source);
        NameOutputDeleting(out);
        struct stat after {};
        if (const std::string cannot =
                WhileCopying(source,
                             [&] {
                                 ASSERT_TRUE(RewriteStart(source, std::string(4096, 'N'), false));
                                 ::stat(source.c_str(), &after);
                             });
            !cannot.empty())
            GTEST_SKIP() << cannot;

        joiner.Run();

        withinOneTick = SameTimes(before, after);
        if (withinOneTick) {
            EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {source})});
            EXPECT_EQ(ReadFile(source), rewritten);
            EXPECT_TRUE(ReadFile(out) == "other" + rewritten);
            EXPECT_FALSE(std::filesystem::exists(other));
        }
    }
    // Where every attempt straddled a second (the sanitizers and a loaded
    // machine stretch a join past one), the case was not met.
    if (!withinOneTick && !HasFailure())
        GTEST_SKIP() << "every one of " << kAttempts << " attempts straddled a second";
}

// A store into a shared mapping of a source breaks no lease and shows to no
// inotify watch. Made after the second source's copy was found unchanged
// and before its bytes are read back, in the ordinary user's join of
// another user's files, which only inotify watches, it leaves that copy no
// longer reading back as the source: said as the source having changed,
// which on ext4 such a store moves the time of, not as the disk having
// failed.
TEST_F(JoinPlace, ASourceChangedThroughAMappingIsSaidToHaveChanged)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    const LoopMount disk({"mkfs.ext4", "-q", "-F"}, 32);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason();
    ASSERT_EQ(::chmod(std::filesystem::path(disk.Point()).parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(disk.Point().c_str(), 0777), 0);
    for (int i = 0; i < 3; ++i)
        AddSource(disk.Point() + "/s" + std::to_string(i) + ".bin", SourceBytes(i, 3000 + std::size_t(i)));
    FileDescriptor file(::open(paths[1].c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file.IsOpen());
    // Clean pages, so that the store faults and moves the time.
    ASSERT_EQ(::fdatasync(file.Get()), 0);
    void* const mapped = ::mmap(nullptr, contents[1].size(), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    file.Close();
    OnPosition(3, [mapped] { static_cast<char*>(mapped)[0] ^= 1; });
    const std::string out = NameOutputDeleting(disk.Point() + "/out.bin");

    EXPECT_TRUE(RunAsNobody([&] {
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kAppendFailed) + "\n"
                                                          + rennox::core::kSourceChanged + "\n" + paths[1]});
        EXPECT_EQ(RowNames(), std::vector<std::string>(paths.begin() + 1, paths.end()));
    }));
    ::munmap(mapped, contents[1].size());
    EXPECT_EQ(ReadFile(out), contents[0]);
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    EXPECT_TRUE(std::filesystem::exists(paths[1]));
    EXPECT_EQ(ReadFile(paths[2]), contents[2]);
}

// ---------------------------------------------------------------------------
// Sources that cannot be deleted are joined all the same, and named.

class Undeletable : public JoinFixture {};

TEST_F(Undeletable, SourcesOnAReadOnlyMountAreJoinedAndNamedTwentyAtMost)
{
    const LoopMount disk = LoopMount::Tmpfs();
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason();
    for (int i = 0; i < 25; ++i)
        AddSource(disk.Point() + "/s" + std::to_string(100 + i) + ".bin", SourceBytes(i, 1000 + std::size_t(i)));
    ASSERT_EQ(::mount(nullptr, disk.Point().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const std::string out = NameOutputDeleting(dir / "out.bin");

    joiner.Run();

    const std::vector<std::string> shown(paths.begin(), paths.begin() + 20);
    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kNotDeleted, Refused(shown, EROFS)) + "\n" + kMoreSources
                                                      + "5" + kFilesCounted});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(ReadFile(out), Joined(0, 25));
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
}

// The user may read the sources but not delete them: the folder is root's.
// Where they are the user's own, the first could have become the output
// but for that folder, and is copied.
class UndeletableInRootsFolder : public NobodysJoin, public ::testing::WithParamInterface<bool> {};

TEST_P(UndeletableInRootsFolder, SourcesAreJoinedAndNamed)
{
    if (GetParam()) {
        for (const std::string& path : paths)
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    }
    NameOutputDeleting(mine + "/out.bin");

    EXPECT_TRUE(RunAsNobody([&] {
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kNotDeleted, Refused(paths, EACCES))});
        EXPECT_EQ(list.RowCount(), 0u);
        EXPECT_EQ(ReadFile(mine + "/out.bin"), Joined(0, 3));
    }));
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, UndeletableInRootsFolder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TheUsersOwn" : "Roots"; });

// ---------------------------------------------------------------------------
// An output the user may not write, or in a folder the user may not write:
// refused before anything is copied, every row kept, the output exactly as
// it was.

struct Refusal {
    const char* what;
    mode_t outputMode;  // 0: no output there
    mode_t folderMode;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.what; }

class RefusedOutput : public NobodysJoin, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOutput, StopsAtOnceLeavingItAlone)
{
    const std::string out = mine + "/out.bin";
    if (GetParam().outputMode != 0) {
        std::ofstream(out, std::ios::binary) << "an older output";
        ASSERT_EQ(::chown(out.c_str(), kNobody, kNogroup), 0);
        ASSERT_EQ(::chmod(out.c_str(), GetParam().outputMode), 0);
    }
    ASSERT_EQ(::chmod(mine.c_str(), GetParam().folderMode), 0);
    struct stat before {};
    const bool existed = ::stat(out.c_str(), &before) == 0;
    NameOutputDeleting(out);

    EXPECT_TRUE(RunAsNobody([&] {
        joiner.Run();
        EXPECT_EQ(sink.messages, std::vector<std::string>{Because(kCreateFailed, EACCES, {out})});
        EXPECT_EQ(RowNames(), paths);
        EXPECT_FALSE(joiner.Joining());
    }));

    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after) == 0, existed);
    if (existed) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ReadFile(out), "an older output");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mine), {}), existed ? 1 : 0);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Join, RefusedOutput,
                         ::testing::Values(Refusal{"read-only output", 0444, 0755},
                                           Refusal{"new output in a read-only folder", 0, 0555},
                                           Refusal{"writable output in a read-only folder", 0644, 0555}));

// ---------------------------------------------------------------------------

TEST_F(JoinPlace, FollowsTheOutputsFolderRenamedBetweenTwoSources)
{
    AddSources(3);
    std::filesystem::create_directory(dir / "before");
    NameOutputDeleting(dir / "before/out.bin");
    OnPosition(2, [this] { std::filesystem::rename(dir / "before", dir / "after"); });

    joiner.Run();

    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(ReadFile(dir / "after/out.bin"), Joined(0, 3));
    EXPECT_FALSE(std::filesystem::exists(dir / "before"));
    EXPECT_EQ(list.RowCount(), 0u);
}

// A name made up by adding to the output's path would not fit in PATH_MAX.
TEST_F(JoinPlace, TakesAnOutputPathOfTheLongestLengthAllowed)
{
    const std::string out = LongestPath(dir);
    const std::string folder = std::filesystem::path(out).parent_path();
    ASSERT_EQ(out.size(), std::size_t(PATH_MAX - 1));
    for (const bool ticked : {false, true}) {
        list.RemoveAll();
        contents.clear();
        paths.clear();
        AddSources(3);
        panel.deleteTicked = ticked;
        NameOutput(out);

        joiner.Run();

        EXPECT_TRUE(sink.messages.empty()) << ticked;
        EXPECT_EQ(ReadFile(out), Joined(0, 3)) << ticked;
        EXPECT_EQ(list.RowCount(), 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
}

// Each source is taken as it was when its turn came: one that another
// program keeps appending to, faster than it could be copied, ends.
TEST_F(JoinPlace, EndsWithASourceThatGrowsAllTheTime)
{
    AddSources(3);
    const std::string out = NameOutputDeleting(dir / "out.bin");
    FileDescriptor grower(::open(paths[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(grower.IsOpen());
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        const std::string piece(1 << 16, 'g');
        for (int pieces = 0; !ended && pieces < 1024; ++pieces)
            if (::write(grower.Get(), piece.data(), piece.size()) != ssize_t(piece.size()))
                break;
    });

    joiner.Run();
    ended = true;
    writer.join();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {paths[1]})});
    EXPECT_EQ(list.RowCount(), 0u);
    const std::string output = ReadFile(out).value_or("");
    const std::string grown = ReadFile(paths[1]).value_or("");
    ASSERT_GE(output.size(), contents[0].size() + contents[1].size() + contents[2].size());
    const std::string second =
        output.substr(contents[0].size(), output.size() - contents[0].size() - contents[2].size());
    EXPECT_EQ(output.substr(0, contents[0].size()), contents[0]);
    EXPECT_EQ(second.substr(0, contents[1].size()), contents[1]);
    EXPECT_EQ(grown.compare(0, second.size(), second), 0) << "the second source's bytes as they were at its turn";
    EXPECT_EQ(output.substr(output.size() - contents[2].size()), contents[2]);
}

// ---------------------------------------------------------------------------
// A first source that may not become the output is copied instead, then
// deleted or kept as any other: never said to have been written by another
// program, which nobody did.

class FirstSourceCopied;

struct Unmovable {
    const char* what;
    // Prepares the case and returns the output's path; "" where the case
    // cannot be made here, having said why in `skipReason`.
    std::function<std::string(FirstSourceCopied& test)> prepare;
    // 0 where the source can be deleted; else the error its deletion meets.
    int undeletable;
};

void PrintTo(const Unmovable& unmovable, std::ostream* os) { *os << unmovable.what; }

class FirstSourceCopied : public JoinFixture, public ::testing::WithParamInterface<Unmovable> {
public:
    std::string skipReason;
    std::unique_ptr<BindMount> bound;
    std::unique_ptr<InodeFlags> flags;
};

TEST_P(FirstSourceCopied, AndGoesOrStaysAsAnyOther)
{
    AddSources(3);
    struct stat first {};
    ASSERT_EQ(::stat(paths[0].c_str(), &first), 0);
    const std::string out = GetParam().prepare(*this);
    if (out.empty())
        GTEST_SKIP() << skipReason;
    NameOutputDeleting(out);

    joiner.Run();

    const bool deletable = GetParam().undeletable == 0;
    EXPECT_EQ(sink.messages,
              deletable ? std::vector<std::string>{}
                        : std::vector<std::string>{Naming(kNotDeleted, Refused({paths[0]}, GetParam().undeletable))});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    struct stat made {};
    ASSERT_EQ(::stat(out.c_str(), &made), 0);
    EXPECT_NE(made.st_ino, first.st_ino) << "moved, not copied";
    const std::string fresh = std::filesystem::path(out).parent_path() / "fresh.bin";
    std::ofstream(fresh) << "new";
    EXPECT_EQ(AttributeNames(out), AttributeNames(fresh)) << "the output carries what a new file has, no more";
    EXPECT_EQ(ReadFile(paths[0]), deletable ? std::nullopt : std::optional(contents[0]));
    EXPECT_FALSE(std::filesystem::exists(paths[1]));
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
}

INSTANTIATE_TEST_SUITE_P(Join, FirstSourceCopied,
                         ::testing::Values(Unmovable{"an output folder bound from the same filesystem",
                                                     [](FirstSourceCopied& test) {
                                                         test.bound = std::make_unique<BindMount>(test.dir.path());
                                                         test.skipReason = test.bound->SkipReason();
                                                         return test.bound->Mounted() ? test.bound->Point() + "/out.bin"
                                                                                      : "";
                                                     },
                                                     0},
                                           Unmovable{"an append-only first source",
                                                     [](FirstSourceCopied& test) {
                                                         test.flags =
                                                             std::make_unique<InodeFlags>(test.paths[0], FS_APPEND_FL);
                                                         test.skipReason = test.flags->Error();
                                                         return test.skipReason.empty() ? test.dir / "out.bin" : "";
                                                     },
                                                     EPERM},
                                           // The output would have let another user in, or carried what a copy
                                           // does not.
                                           Unmovable{"a first source with an ACL letting another user in",
                                                     [](FirstSourceCopied& test) {
                                                         test.skipReason = GrantByAcl(test.paths[0], kNobody);
                                                         return test.skipReason.empty() ? test.dir / "out.bin" : "";
                                                     },
                                                     0},
                                           Unmovable{"a first source with a user extended attribute",
                                                     [](FirstSourceCopied& test) {
                                                         test.skipReason = SetUserAttribute(test.paths[0]);
                                                         return test.skipReason.empty() ? test.dir / "out.bin" : "";
                                                     },
                                                     0}),
                         rennox::testing::CaseName());

// Every check passed, and still the move failed once the source's watch
// had been given up for it: as the output takes its own descriptor of the
// file, another program makes the source's folder immutable. The source is
// copied and stays, not deleted since nothing vouches for it any longer.
TEST_F(JoinPlace, KeepsAFirstSourceWhoseMoveFailedLate)
{
    const std::string parts = dir / "parts";
    std::filesystem::create_directory(parts);
    AddSource(parts + "/s0.bin", SourceBytes(0, 3000));
    AddSource(dir / "s1.bin", SourceBytes(1, 3001));
    AddSource(dir / "s2.bin", SourceBytes(2, 3002));
    std::unique_ptr<InodeFlags> sealed;
    auto gate = std::make_unique<OpenGate>(paths[0], [&](int earlier) {
        if (earlier == 1)
            sealed = std::make_unique<InodeFlags>(parts, FS_IMMUTABLE_FL);
        return true;
    });
    if (!gate->Holding())
        GTEST_SKIP() << gate->SkipReason();
    const std::string out = NameOutputDeleting(dir / "out.bin");

    joiner.Run();
    gate.reset();

    if (sealed && !sealed->Error().empty())
        GTEST_SKIP() << sealed->Error();
    ASSERT_TRUE(sealed) << "the output never opened the source";
    sealed.reset();
    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kNotDeleted, {paths[0]})});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(ReadFile(out), Joined(0, 3));
    EXPECT_EQ(ReadFile(paths[0]), contents[0]);
    EXPECT_FALSE(std::filesystem::exists(paths[1]));
    EXPECT_FALSE(std::filesystem::exists(paths[2]));
}

// ---------------------------------------------------------------------------
// On a share that caches what it last heard for a second, as sshfs and the
// desktop's SMB and NAS mounts through FUSE do, another client's change
// shows only to those who ask the share itself: the source with the change
// stays.

struct ShareChange {
    const char* what;
    // Changes the file as another client of the share would, in the folder
    // behind it, and says what the file then holds.
    std::function<std::string(const std::string& behind, const std::string& bytes)> change;
};

void PrintTo(const ShareChange& change, std::ostream* os) { *os << change.what; }

class ChangedOnAShare : public JoinFixture, public ::testing::WithParamInterface<ShareChange> {
protected:
    DropFsMount share{-1, DropFsMount::Caching::LikeAShare};
};

TEST_P(ChangedOnAShare, KeepsTheSourceWithTheChange)
{
    if (!share.Mounted())
        GTEST_SKIP() << share.SkipReason();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "/s" + std::to_string(i);
        AddSource(share.Point() + name, SourceBytes(i, 8192), share.Backing() + name);
    }
    const std::string out = NameOutputDeleting(dir / "out.bin");
    std::string changed;
    if (const std::string cannot =
            WhileCopying(paths[1], [&] { changed = GetParam().change(share.Backing() + "/s1", contents[1]); });
        !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {paths[1]})});
    EXPECT_EQ(list.RowCount(), 0u);
    // The join read the changed source whole, changed; or the file it had
    // open, when the change saved a new one over it.
    const std::optional<std::string> joined = ReadFile(out);
    ASSERT_TRUE(joined);
    const std::string second = joined->substr(contents[0].size(), contents[1].size());
    EXPECT_TRUE(second == changed.substr(0, contents[1].size()) || second == contents[1]);
    EXPECT_TRUE(*joined == contents[0] + second + contents[2]);
    EXPECT_FALSE(std::filesystem::exists(share.Backing() + "/s0"));
    EXPECT_FALSE(std::filesystem::exists(share.Backing() + "/s2"));
    EXPECT_TRUE(ReadFile(share.Backing() + "/s1") == changed) << "the change is in no file";
}

INSTANTIATE_TEST_SUITE_P(
    Join, ChangedOnAShare,
    ::testing::Values(ShareChange{"edited in place",
                                  [](const std::string& behind, const std::string& bytes) {
                                      EXPECT_TRUE(RewriteStart(behind, "edit", false));
                                      return "edit" + bytes.substr(4);
                                  }},
                      ShareChange{"edited, its time put back",
                                  [](const std::string& behind, const std::string& bytes) {
                                      EXPECT_TRUE(RewriteStart(behind, "edit", true));
                                      return "edit" + bytes.substr(4);
                                  }},
                      ShareChange{"appended to",
                                  [](const std::string& behind, const std::string& bytes) {
                                      std::ofstream(behind, std::ios::binary | std::ios::app) << "late";
                                      return bytes + "late";
                                  }},
                      ShareChange{"saved anew over it", [](const std::string& behind, const std::string& bytes) {
                                      std::ofstream(behind + ".new", std::ios::binary) << "saved " << bytes;
                                      std::filesystem::rename(behind + ".new", behind);
                                      return "saved " + bytes;
                                  }}));

// ---------------------------------------------------------------------------
// A file the list names twice is joined twice and deleted once, after its
// last row; the join says nothing of it.

struct Repeat {
    enum class Second { OwnFile, HardLink, Symlink };  // source 1, beside source 0
    const char* what;
    std::vector<int> rows;  // which of the sources, top to bottom
    Second second;
};

void PrintTo(const Repeat& repeat, std::ostream* os) { *os << repeat.what; }

class RepeatedRows : public JoinFixture, public ::testing::WithParamInterface<Repeat> {};

TEST_P(RepeatedRows, JoinEveryRowAndDeleteEachFileOnce)
{
    contents = {SourceBytes(0, 3000), SourceBytes(1, 3001), SourceBytes(2, 3002)};
    paths = {dir.Write("s0.bin", contents[0]), dir / "s1.bin", dir.Write("s2.bin", contents[2])};
    switch (GetParam().second) {
    case Repeat::Second::OwnFile:
        dir.Write("s1.bin", contents[1]);
        break;
    case Repeat::Second::HardLink:
        contents[1] = contents[0];
        ASSERT_EQ(::link(paths[0].c_str(), paths[1].c_str()), 0);
        break;
    case Repeat::Second::Symlink:
        contents[1] = contents[0];
        ASSERT_EQ(::symlink("s0.bin", paths[1].c_str()), 0);
        break;
    }
    std::string expected;
    for (const int row : GetParam().rows) {
        list.AddFile(paths[std::size_t(row)]);
        expected += contents[std::size_t(row)];
    }
    const std::string out = NameOutputDeleting(dir / "out.bin");

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_TRUE(ReadFile(out) == expected);
    for (const int row : GetParam().rows)
        EXPECT_FALSE(std::filesystem::is_symlink(paths[std::size_t(row)])
                     || std::filesystem::exists(paths[std::size_t(row)]))
            << row;
    EXPECT_TRUE(Strays(out).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Join, RepeatedRows,
    ::testing::Values(Repeat{"the first row twice, then another", {0, 0, 2}, Repeat::Second::OwnFile},
                      Repeat{"the first row again last", {0, 2, 0}, Repeat::Second::OwnFile},
                      Repeat{"a later row twice", {2, 1, 1, 0}, Repeat::Second::OwnFile},
                      Repeat{"two hard links of one file", {0, 1, 2}, Repeat::Second::HardLink},
                      Repeat{"two hard links, the second first", {2, 1, 0}, Repeat::Second::HardLink},
                      Repeat{"a file, then a symlink to it", {0, 1, 2}, Repeat::Second::Symlink},
                      Repeat{"a symlink, then its file", {2, 1, 0}, Repeat::Second::Symlink}));

// ---------------------------------------------------------------------------

// The message names a kept source where it is when the join ends, its
// folder renamed meanwhile.
TEST_F(JoinPlace, NamesAKeptSourceInItsFolderRenamedMeanwhile)
{
    std::filesystem::create_directory(dir / "parts");
    for (int i = 0; i < 3; ++i)
        AddSource(dir / ("parts/s" + std::to_string(i) + ".bin"), SourceBytes(i, 3000));
    const std::string out = NameOutputDeleting(dir / "out.bin");
    FileDescriptor held(::open(paths[1].c_str(), O_WRONLY | O_CLOEXEC));
    if (const std::string cannot =
            WhileCopying(paths[2], [this] { std::filesystem::rename(dir / "parts", dir / "renamed"); });
        !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {dir / "renamed/s1.bin"})});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_TRUE(ReadFile(out) == Joined(0, 3));
    EXPECT_TRUE(ReadFile(dir / "renamed/s1.bin") == contents[1]);
    EXPECT_FALSE(std::filesystem::exists(dir / "renamed/s2.bin"));
}

// ---------------------------------------------------------------------------
// A kept source's folder meets some fate during the join; the message names
// the source by a path that leads to it while its folder has one, and
// otherwise by the path it was joined from, never by the kernel's word for a
// folder that is gone.

struct FolderFate {
    const char* what;
    // Acts on the folder "parts", which holds the second of three sources.
    std::function<void(const std::filesystem::path& dir)> act;
    std::string named;  // within the test's folder
};

void PrintTo(const FolderFate& fate, std::ostream* os) { *os << fate.what; }

class KeptSourceFolder : public JoinFixture, public ::testing::WithParamInterface<FolderFate> {};

TEST_P(KeptSourceFolder, MessageNamesAPathNotTheKernelsWord)
{
    std::filesystem::create_directory(dir / "parts");
    AddSource(dir / "s0.bin", SourceBytes(0, 3000));
    AddSource(dir / "parts/s1.bin", SourceBytes(1, 3000));
    AddSource(dir / "s2.bin", SourceBytes(2, 3000));
    const std::string out = NameOutputDeleting(dir / "out.bin");
    // Another program writing it keeps it.
    FileDescriptor held(::open(paths[1].c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(held.IsOpen());
    OnPosition(3, [this] { GetParam().act(dir.path()); });

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{Naming(kWrittenElsewhere, {dir / GetParam().named})});
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_TRUE(ReadFile(out) == Joined(0, 3));
}

void MoveOutAndRemove(const std::filesystem::path& dir)
{
    std::filesystem::rename(dir / "parts/s1.bin", dir / "moved.bin");
    std::filesystem::remove(dir / "parts");
}

INSTANTIATE_TEST_SUITE_P(
    Join, KeptSourceFolder,
    ::testing::Values(FolderFate{"left as it was", [](const std::filesystem::path&) {}, "parts/s1.bin"},
                      FolderFate{"renamed",
                                 [](const std::filesystem::path& dir) {
                                     std::filesystem::rename(dir / "parts", dir / "renamed");
                                 },
                                 "renamed/s1.bin"},
                      FolderFate{"renamed, another made in its place",
                                 [](const std::filesystem::path& dir) {
                                     std::filesystem::rename(dir / "parts", dir / "renamed");
                                     std::filesystem::create_directory(dir / "parts");
                                 },
                                 "renamed/s1.bin"},
                      FolderFate{"removed, the source moved out first", MoveOutAndRemove, "parts/s1.bin"},
                      FolderFate{"removed and made anew",
                                 [](const std::filesystem::path& dir) {
                                     MoveOutAndRemove(dir);
                                     std::filesystem::create_directory(dir / "parts");
                                 },
                                 "parts/s1.bin"}),
    rennox::testing::CaseName{});

}  // namespace
