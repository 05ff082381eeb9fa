/*
 * Drives MoveIntoPlace against real files in a temporary folder. The fixture writes a source, and
 * its Move helper opens that source and the target folder, takes the source's identity, runs an
 * optional hook and then tries the move. Because the hook sits between the identity and the move,
 * a case can change the file at the moment a real race would. The tests of success look at the
 * inode, mode, bytes and returned descriptor, while those of refusal check what must be left as it
 * was.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"
#include "platform/MoveIntoPlace.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopMount.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type. The struct starts
// zeroed, so a path that cannot be examined gives 0.
mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A source and the output's folder, in one temporary folder; the test moves
// the source onto "out.bin".
class MoveIntoPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pinned so that a new file's mode is predictable: 0666 less 022 is 0644. The source gets
        // 0600, so a test can tell a new file's mode from one carried over with the source.
        previousMask = ::umask(022);
        source = dir.Write("source.bin", bytes);
        ::chmod(source.c_str(), 0600);
    }
    // The umask belongs to the whole process, so it has to be put back for the tests that run
    // after this one.
    void TearDown() override { ::umask(previousMask); }

    // Opens `path` as a join opens a source and tries the move.
    FileDescriptor Move(const std::string& path, const std::string& folderPath, const std::string& name)
    {
        // O_NONBLOCK keeps the open from waiting should the path name a FIFO.
        FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Must be taken before the hook runs: it is the state the move is told to expect, and
        // anything the hook does counts as a later change.
        const auto identity = IdentityOf(opened.Get());
        if (!opened.IsOpen() || !folder.IsOpen() || !identity)
            return {};
        // Only the cases that simulate a race set the hook, and calling an empty std::function
        // would throw.
        if (beforeMove)
            beforeMove(opened.Get());
        return MoveIntoPlace(opened.Get(), path, *identity, folder.Get(), name);
    }

    TempDir dir;
    const std::string bytes = std::string(10000, 'm') + "end";
    std::string source;
    // Built from dir, so it has to stay declared after it; members are initialised in the order of
    // declaration.
    const std::string out = dir / "out.bin";
    mode_t previousMask = 0;
    std::function<void(int)> beforeMove;
};

TEST_F(MoveIntoPlaceTest, ANewOutputIsTheSourceWithTheModeOfANewFile)
{
    struct stat original {};
    ASSERT_EQ(::stat(source.c_str(), &original), 0);

    FileDescriptor output = Move(source, dir.path(), "out.bin");

    ASSERT_TRUE(output.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(source));
    struct stat moved {};
    ASSERT_EQ(::stat(out.c_str(), &moved), 0);
    EXPECT_EQ(moved.st_ino, original.st_ino) << "the bytes never moved";
    EXPECT_EQ(moved.st_mode & 07777, mode_t(0644)) << "0666 less the umask";
    // Writes at offset 10003, right behind the last byte. Move opened the source read-only, so a
    // write that succeeds shows that the returned descriptor is not simply that one.
    EXPECT_EQ(::pwrite(output.Get(), "+more", 5, off_t(bytes.size())), 5) << "the descriptor writes to the output";
    output.Close();
    EXPECT_EQ(ReadAll(out), bytes + "+more");
}

TEST_F(MoveIntoPlaceTest, AnOlderOutputIsReplacedAndItsModeKept)
{
    // The mode 0640 differs from both the source's 0600 and a new file's 0644, so the check at the
    // end passes only if the older output's mode was taken over.
    dir.Write("out.bin", "older output");
    ::chmod(out.c_str(), 0640);

    FileDescriptor output = Move(source, dir.path(), "out.bin");

    ASSERT_TRUE(output.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(ReadAll(out), bytes);
    EXPECT_EQ(ModeOf(out), mode_t(0640));
}

// One situation in which the move must not happen. The preparation receives the fixture too, so
// that it can install a hook as well as change files.
struct Refusal {
    const char* what;
    // Prepares the case; returns the path the source is opened by.
    std::function<std::string(MoveIntoPlaceTest& test, const TempDir& dir, const std::string& source)> prepare;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.what; }

class MoveIntoPlaceRefuses : public MoveIntoPlaceTest, public ::testing::WithParamInterface<Refusal> {
public:
    // Public because the preparations are free lambdas that hold a reference to the base fixture,
    // where the hook is protected.
    void SetBeforeMove(std::function<void(int)> step) { beforeMove = std::move(step); }
};

TEST_P(MoveIntoPlaceRefuses, LeavingSourceAndOutputAlone)
{
    // Written before the preparation runs, so that a case can still put something else in the
    // output's place.
    dir.Write("out.bin", "older output");
    const std::string opened = GetParam().prepare(*this, dir, source);
    // Taken after the preparation but before the hook, which only runs inside Move.
    const auto sourceBefore = IdentityOf(source);
    const auto outputBefore = IdentityOf(out);
    const mode_t modeBefore = ModeOf(source);

    const FileDescriptor output = Move(opened, dir.path(), "out.bin");

    EXPECT_FALSE(output.IsOpen());
    const auto sourceAfter = IdentityOf(source);
    const auto outputAfter = IdentityOf(out);
    ASSERT_TRUE(sourceAfter && outputAfter);
    // Only sameness of the file is asked here, not an equal identity, because one case's hook
    // appends to the source. The output has no such exception and is compared in full.
    EXPECT_TRUE(sourceAfter->SameFileAs(*sourceBefore));
    EXPECT_EQ(ModeOf(source), modeBefore);
    EXPECT_EQ(*outputAfter, *outputBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, MoveIntoPlaceRefuses,
    ::testing::Values(
        Refusal{"a source with a second link",
                [](MoveIntoPlaceTest&, const TempDir& dir, const std::string& source) {
                    ::link(source.c_str(), (dir / "other-link").c_str());
                    // A hard link, so the inode has two names and the other one would go on
                    // showing whatever is done to the output.
                    return source;
                }},
        Refusal{"a source named through a symlink",
                [](MoveIntoPlaceTest&, const TempDir& dir, const std::string& source) {
                    ::symlink(source.c_str(), (dir / "link.bin").c_str());
                    // Opening follows the link, so the descriptor and identity are those of
                    // source.bin while the path names the link itself.
                    return dir / "link.bin";
                }},
        Refusal{"a source written to after its identity was taken",
                [](MoveIntoPlaceTest& test, const TempDir&, const std::string& source) {
                    // The cast holds because this suite is instantiated only for
                    // MoveIntoPlaceRefuses.
                    static_cast<MoveIntoPlaceRefuses&>(test).SetBeforeMove([source](int) {
                        // Grows the file from 10003 to 10007 bytes once its identity has been
                        // taken.
                        std::ofstream(source, std::ios::binary | std::ios::app) << "late";
                    });
                    return source;
                }},
        Refusal{"a source another descriptor has open",
                [](MoveIntoPlaceTest& test, const TempDir&, const std::string& source) {
                    static_cast<MoveIntoPlaceRefuses&>(test).SetBeforeMove([source](int) {
                        // Static so that the descriptor outlives the hook; a local one would be
                        // closed again before the move is tried.
                        static FileDescriptor held;
                        held = FileDescriptor(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
                    });
                    return source;
                }},
        Refusal{"an output that is a folder",
                [](MoveIntoPlaceTest&, const TempDir& dir, const std::string& source) {
                    std::filesystem::remove(dir / "out.bin");
                    std::filesystem::create_directory(dir / "out.bin");
                    std::ofstream(dir / "out.bin/inside") << "older output";
                    return source;
                }}),
    rennox::testing::CaseName());

TEST_F(MoveIntoPlaceTest, NotOntoAnotherFilesystem)
{
    // A tmpfs is a filesystem of its own, and rename cannot cross from one filesystem to another.
    const LoopMount other = LoopMount::Tmpfs();
    if (!other.Mounted())
        GTEST_SKIP() << other.SkipReason();

    const FileDescriptor output = Move(source, other.Point(), "out.bin");

    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(ReadAll(source), bytes);
    EXPECT_FALSE(std::filesystem::exists(other.Point() + "/out.bin"));
}

// The source can be read by the other user but not written, while the folder is open to everyone.
// A plain rename would therefore succeed, and the refusal has to come from the source's own
// permissions.
TEST_F(MoveIntoPlaceTest, NotASourceTheUserCannotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";
    constexpr uid_t kNobody = 65534;
    ::chmod(dir.path().c_str(), 0777);
    ::chown(source.c_str(), kNobody, kNobody);
    ::chmod(source.c_str(), 0444);
    // Giving up root cannot be undone, so a child does it and the test process keeps its rights.
    // The child leaves through _exit, which skips the fixture's teardown and the exit handlers
    // that belong to the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because once the user is dropped the process may no longer change
        // its group.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        const FileDescriptor output = Move(source, dir.path(), "out.bin");
        ::_exit(output.IsOpen() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the move happened (1) or the user could not be taken (2)";
    EXPECT_EQ(ReadAll(source), bytes);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
