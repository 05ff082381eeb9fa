#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/GuardedRename.h"
#include "platform/output/MoveIntoPlace.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/AsNobody.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileAttributes.h"
#include "tests/support/LoopMount.h"
#include "tests/support/OpenGate.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A source and the output's folder, in one temporary folder; the test moves
// the source onto "out.bin". Open to the cases that prepare it.
class MoveIntoPlaceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        previousMask = ::umask(022);
        source = dir.Write("source.bin", bytes);
        ::chmod(source.c_str(), 0600);
    }
    void TearDown() override { ::umask(previousMask); }

    // Opens `path` as a join opens a source, its watch taking a read lease,
    // and tries the move; notes the source as it was just before.
    MoveResult Move(const std::string& path, const std::string& folderPath, const std::string& name)
    {
        joined = std::make_unique<JoinSource>(path);
        FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!joined->IsOpen() || !folder.IsOpen())
            return {};
        if (beforeMove)
            beforeMove();
        sourceBefore = IdentityOf(source);
        modeBefore = ModeOf(source);
        leaseBefore = Lease();
        return MoveIntoPlace(joined->Descriptor(), path, joined->Opened(), folder.Get(), name,
                             NamedFile(folder.Get(), name));
    }

    int Lease() const { return ::fcntl(joined->Descriptor(), F_GETLEASE); }

    // A refusal leaves the source exactly as it was: its name, mode and
    // change time, and its lease; unless the case wrote it, the watch still
    // vouches that nobody did.
    void ExpectRefusedUntouched(const MoveResult& moved, bool written = false)
    {
        EXPECT_EQ(moved.outcome, MoveOutcome::Refused);
        EXPECT_FALSE(moved.output.IsOpen());
        const auto sourceAfter = IdentityOf(source);
        ASSERT_TRUE(sourceAfter && sourceBefore);
        EXPECT_EQ(*sourceAfter, *sourceBefore) << "the change time moved";
        EXPECT_EQ(ModeOf(source), modeBefore);
        EXPECT_EQ(Lease(), leaseBefore);
        if (!written) {
            EXPECT_EQ(leaseBefore, F_RDLCK);
            EXPECT_TRUE(joined->Unchanged(std::int64_t(bytes.size())));
        }
    }

    TempDir dir;
    const std::string bytes = std::string(10000, 'm') + "end";
    std::string source;
    const std::string out = dir / "out.bin";
    mode_t previousMask = 0;
    std::function<void()> beforeMove;
    std::unique_ptr<JoinSource> joined;
    std::optional<FileIdentity> sourceBefore;
    mode_t modeBefore = 0;
    int leaseBefore = -1;
};

TEST_F(MoveIntoPlaceTest, ANewOutputIsTheSourceWithTheModeOfANewFile)
{
    struct stat original {};
    ASSERT_EQ(::stat(source.c_str(), &original), 0);

    MoveResult moved = Move(source, dir.path(), "out.bin");

    ASSERT_EQ(moved.outcome, MoveOutcome::Moved);
    ASSERT_TRUE(moved.output.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(source));
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_ino, original.st_ino) << "the bytes never moved";
    EXPECT_EQ(status.st_mode & 07777, mode_t(0644)) << "0666 less the umask";
    // Watched from before the source's own lease went, through the rename:
    // a program that opens the output by name to write it is seen.
    ASSERT_TRUE(moved.watch && moved.watch->Leased());
    EXPECT_TRUE(moved.watch->Quiet());
    std::ofstream(out, std::ios::binary | std::ios::app) << "+more";
    EXPECT_FALSE(moved.watch->Quiet());
    moved.watch.reset();
    moved.output.Close();
    EXPECT_EQ(ReadAll(out), bytes + "+more");
}

TEST_F(MoveIntoPlaceTest, AnOlderOutputIsReplacedAndItsModeKept)
{
    dir.Write("out.bin", "older output");
    ::chmod(out.c_str(), 0640);

    const MoveResult moved = Move(source, dir.path(), "out.bin");

    ASSERT_EQ(moved.outcome, MoveOutcome::Moved);
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(ReadAll(out), bytes);
    EXPECT_EQ(ModeOf(out), mode_t(0640));
}

class MoveIntoPlaceRefuses;

struct Refusal {
    const char* what;
    // Prepares the case; "" or why it cannot be made here.
    std::function<std::string(MoveIntoPlaceRefuses& test)> prepare;
    // The case writes the source itself.
    bool written = false;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.what; }

class MoveIntoPlaceRefuses : public MoveIntoPlaceTest, public ::testing::WithParamInterface<Refusal> {
public:
    // The path the source is opened by, and the output's folder.
    std::string opened;
    std::string outputFolder = dir.path();
    std::unique_ptr<BindMount> bound;
    std::unique_ptr<InodeFlags> flags;
    FileDescriptor otherDescriptor;

    std::string SetFlags(const std::string& path, int set)
    {
        flags = std::make_unique<InodeFlags>(path, set);
        return flags->Error();
    }
};

TEST_P(MoveIntoPlaceRefuses, LeavingSourceAndOutputAlone)
{
    dir.Write("out.bin", "older output");
    opened = source;
    if (const std::string reason = GetParam().prepare(*this); !reason.empty())
        GTEST_SKIP() << reason;
    const auto outputBefore = IdentityOf(out);

    const MoveResult moved = Move(opened, outputFolder, "out.bin");

    ExpectRefusedUntouched(moved, GetParam().written);
    EXPECT_EQ(IdentityOf(out), outputBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, MoveIntoPlaceRefuses,
    ::testing::Values(Refusal{"a source with a second link",
                              [](MoveIntoPlaceRefuses& test) {
                                  ::link(test.source.c_str(), (test.dir / "other-link").c_str());
                                  return std::string();
                              }},
                      Refusal{"a source named through a symlink",
                              [](MoveIntoPlaceRefuses& test) {
                                  test.opened = test.dir / "link.bin";
                                  ::symlink(test.source.c_str(), test.opened.c_str());
                                  return std::string();
                              }},
                      Refusal{"a source written to after its copy began",
                              [](MoveIntoPlaceRefuses& test) {
                                  test.beforeMove = [&test] {
                                      std::ofstream(test.source, std::ios::binary | std::ios::app) << "late";
                                  };
                                  return std::string();
                              },
                              true},
                      Refusal{"a source another descriptor has open",
                              [](MoveIntoPlaceRefuses& test) {
                                  test.beforeMove = [&test] {
                                      test.otherDescriptor =
                                          FileDescriptor(::open(test.source.c_str(), O_RDONLY | O_CLOEXEC));
                                  };
                                  return std::string();
                              }},
                      Refusal{"an output that is a folder",
                              [](MoveIntoPlaceRefuses& test) {
                                  std::filesystem::remove(test.out);
                                  std::filesystem::create_directory(test.out);
                                  std::ofstream(test.out + "/inside") << "older output";
                                  return std::string();
                              }},
                      // One filesystem, so the same device, but rename will not cross
                      // from one mount to another.
                      Refusal{"an output folder bound from the same filesystem",
                              [](MoveIntoPlaceRefuses& test) {
                                  test.bound = std::make_unique<BindMount>(test.dir.path());
                                  test.outputFolder = test.bound->Point();
                                  return test.bound->SkipReason();
                              }},
                      // The kernel lets the user ask for write access to these, but
                      // refuses the open for writing or the rename.
                      Refusal{"an append-only source",
                              [](MoveIntoPlaceRefuses& test) { return test.SetFlags(test.source, FS_APPEND_FL); }},
                      Refusal{"an immutable source",
                              [](MoveIntoPlaceRefuses& test) { return test.SetFlags(test.source, FS_IMMUTABLE_FL); }},
                      Refusal{"an append-only folder",
                              [](MoveIntoPlaceRefuses& test) { return test.SetFlags(test.dir.path(), FS_APPEND_FL); }},
                      Refusal{"an append-only older output",
                              [](MoveIntoPlaceRefuses& test) { return test.SetFlags(test.out, FS_APPEND_FL); }},
                      // A copy would have neither.
                      Refusal{"a source with an ACL letting another user in",
                              [](MoveIntoPlaceRefuses& test) { return GrantByAcl(test.source, kNobody); }},
                      Refusal{"a source with a user extended attribute",
                              [](MoveIntoPlaceRefuses& test) { return SetUserAttribute(test.source); }}),
    rennox::testing::CaseName());

TEST_F(MoveIntoPlaceTest, NotOntoAnotherFilesystem)
{
    const LoopMount other = LoopMount::Tmpfs();
    if (!other.Mounted())
        GTEST_SKIP() << other.SkipReason();

    const MoveResult moved = Move(source, other.Point(), "out.bin");

    ExpectRefusedUntouched(moved);
    EXPECT_EQ(ReadAll(source), bytes);
    EXPECT_FALSE(std::filesystem::exists(other.Point() + "/out.bin"));
}

// The move runs as the ordinary user, who owns the source; root may rename
// anything.
class MoveIntoPlaceAsNobody : public MoveIntoPlaceTest {
protected:
    void SetUp() override
    {
        MoveIntoPlaceTest::SetUp();
        reason = CannotBecomeNobody();
        ::chmod(dir.path().c_str(), 0755);
        ::chown(source.c_str(), kNobody, kNogroup);
        std::filesystem::create_directory(mine);
        ::chown(mine.c_str(), kNobody, kNogroup);
    }

    void PutSourceIn(const std::string& folder)
    {
        const std::string moved = folder + "/source.bin";
        std::filesystem::rename(source, moved);
        source = moved;
    }

    // Moves the source onto "out.bin" in `folder` as the ordinary user and
    // expects a refusal that touched nothing.
    void ExpectRefusedAsNobody(const std::string& folder)
    {
        EXPECT_TRUE(RunAsNobody([&] { ExpectRefusedUntouched(Move(source, folder, "out.bin")); }));
        EXPECT_EQ(ReadAll(source), bytes);
    }

    std::string reason;
    const std::string mine = dir / "mine";  // the ordinary user's own folder
};

TEST_F(MoveIntoPlaceAsNobody, NotASourceTheUserCannotWrite)
{
    if (!reason.empty())
        GTEST_SKIP() << reason;
    PutSourceIn(mine);
    ::chmod(source.c_str(), 0444);

    ExpectRefusedAsNobody(mine);

    EXPECT_FALSE(std::filesystem::exists(mine + "/out.bin"));
}

TEST_F(MoveIntoPlaceAsNobody, NotOutOfAFolderTheUserCannotWrite)
{
    if (!reason.empty())
        GTEST_SKIP() << reason;

    ExpectRefusedAsNobody(mine);

    EXPECT_FALSE(std::filesystem::exists(mine + "/out.bin"));
}

// In a sticky folder, as /tmp, only the owner of a name may take it away,
// though anybody may write the file.
TEST_F(MoveIntoPlaceAsNobody, NotOverAnotherUsersOutputInAStickyFolder)
{
    if (!reason.empty())
        GTEST_SKIP() << reason;
    PutSourceIn(mine);
    const std::string sticky = dir / "sticky";
    std::filesystem::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    const std::string older = dir.Write("sticky/out.bin", "older output");
    ::chmod(older.c_str(), 0666);

    ExpectRefusedAsNobody(sticky);

    EXPECT_EQ(ReadAll(older), "older output");
}

// Every check passed, and still the move fails: another program acts
// between the checks and the rename, at the moment the output's own
// descriptor of the source is opened. Refused there, the move has touched
// nothing yet; later, it has given up the source's lease.
struct LateFailure {
    const char* what;
    // Runs while that open waits; false makes it fail.
    std::function<bool(MoveIntoPlaceTest& test, std::unique_ptr<InodeFlags>& flags)> atOpen;
    MoveOutcome outcome;
};

void PrintTo(const LateFailure& failure, std::ostream* os) { *os << failure.what; }

class MoveIntoPlaceFailsLate : public MoveIntoPlaceTest, public ::testing::WithParamInterface<LateFailure> {};

TEST_P(MoveIntoPlaceFailsLate, PuttingTheModeBackAndSayingSo)
{
    std::unique_ptr<InodeFlags> flags;
    std::unique_ptr<OpenGate> gate;
    std::string reason;
    // The gate goes up once the source is open, as a join opens it.
    beforeMove = [&] {
        gate = std::make_unique<OpenGate>(source, [&](int) { return GetParam().atOpen(*this, flags); });
        reason = gate->SkipReason();
    };

    const MoveResult moved = Move(source, dir.path(), "out.bin");
    gate.reset();

    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (flags && !flags->Error().empty())
        GTEST_SKIP() << flags->Error();
    EXPECT_EQ(moved.outcome, GetParam().outcome);
    EXPECT_FALSE(moved.output.IsOpen());
    EXPECT_EQ(ModeOf(source), mode_t(0600)) << "the mode of a new file, 0644, was put back";
    EXPECT_EQ(ReadAll(source), bytes);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Lease() == F_RDLCK, GetParam().outcome == MoveOutcome::Refused)
        << "the lease is given up only once the output's own lease has taken over";
}

INSTANTIATE_TEST_SUITE_P(
    Platform, MoveIntoPlaceFailsLate,
    ::testing::Values(LateFailure{"the open refused",
                                  [](MoveIntoPlaceTest&, std::unique_ptr<InodeFlags>&) { return false; },
                                  MoveOutcome::Refused},
                      LateFailure{"the folder made immutable",
                                  [](MoveIntoPlaceTest& test, std::unique_ptr<InodeFlags>& flags) {
                                      flags = std::make_unique<InodeFlags>(test.dir.path(), FS_IMMUTABLE_FL);
                                      return true;
                                  },
                                  MoveOutcome::FailedAfterTouching}),
    rennox::testing::CaseName());

}  // namespace
