/*
 * Tests that a JoinSource notices what other programs do to its file from the moment it is
 * constructed, and that RemoveIfUnchanged then keeps the file. Each test opens the source first
 * or, in one case, after a writer, lets something happen or not, and then asks for the removal
 * with the size the file had. Untouched files must still be removed, or a source that refuses
 * everything would pass. The last suite repeats this under both kinds of watch, where size and
 * times give nothing away.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/AsNobody.h"
#include "tests/support/LoopMount.h"
#include "tests/support/OtherWriter.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

const std::string kOld(16384, 'o');
const std::string kNew(4096, 'N');
// 4096 new bytes followed by the last 12288 old ones: the size stays 16384, so it cannot betray
// the change.
const std::string kRewritten = kNew + kOld.substr(kNew.size());

TEST(SourceWatch, KeepsAFileRewrittenInPlaceWithItsTimesPutBack)
{
    const TempDir dir;
    const std::string path = dir.Write("s", kOld);
    JoinSource source(path);
    ASSERT_TRUE(source.IsOpen());

    // With the times put back and the size the same, comparing the file's status before and after
    // would not be enough.
    ASSERT_TRUE(RewriteStart(path, kNew, true));

    EXPECT_EQ(source.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Changed);
    EXPECT_EQ(ReadAll(path), kRewritten);
}

TEST(SourceWatch, KeepsAFileAnotherProgramHadOpenForWritingWhenItsTurnCame)
{
    const TempDir dir;
    const std::string path = dir.Write("s", kOld);
    // It writes nothing while watched, but could at any moment.
    FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // The descriptor stays open until the test ends, so the removal meets a file that is unchanged
    // but still open for writing.
    ASSERT_TRUE(writer.IsOpen());
    JoinSource source(path);
    ASSERT_TRUE(source.IsOpen());

    EXPECT_EQ(source.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Changed);
    EXPECT_EQ(ReadAll(path), kOld);
}

// The writers are other processes, all opening their files at once. None
// waits for the join to let go (it would wait lease-break-time, 45 s by
// default, otherwise: the watchdog of 20 s ends a writer left waiting).
class Writers : public ::testing::TestWithParam<int> {};

TEST_P(Writers, GetInAtOnceAndWhatTheyWroteStays)
{
    const TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<JoinSource>> sources;
    for (int i = 0; i < GetParam(); ++i) {
        paths.push_back(dir.Write("s" + std::to_string(i), kOld));
        sources.push_back(std::make_unique<JoinSource>(paths.back()));
        ASSERT_TRUE(sources.back()->IsOpen());
    }

    std::vector<pid_t> writers;
    for (const std::string& path : paths) {
        const pid_t writer = ::fork();
        // The child leaves only through _exit: a normal return would run the rest of the test and
        // the destructors, TempDir's among them, a second time.
        if (writer == 0) {
            ::alarm(20);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ::_exit(fd >= 0 && ::pwrite(fd, kNew.data(), kNew.size(), 0) == ssize_t(kNew.size()) ? 0 : 1);
        }
        writers.push_back(writer);
    }
    for (const pid_t writer : writers) {
        int status = 0;
        // This thread is blocked here while the writers open their files, so the sources must let
        // go without any call from it.
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        // A writer ended by the alarm dies of a signal, so WIFEXITED is false for it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer was kept waiting";
    }

    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(sources[i]->RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Changed);
        EXPECT_EQ(ReadAll(paths[i]), kRewritten);
    }
}

INSTANTIATE_TEST_SUITE_P(Platform, Writers, ::testing::Values(1, 16));

TEST(SourceWatch, RemovesAnUntouchedFileThatWasReadBeforehand)
{
    const TempDir dir;
    const std::string path = dir.Write("s", kOld);
    JoinSource source(path);
    ASSERT_TRUE(source.IsOpen());
    EXPECT_EQ(ReadAll(path), kOld);

    EXPECT_EQ(source.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Removed);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------
// On a filesystem with whole-second times a same-size write within one second
// leaves size and times as they were: only the watch can tell.

struct Watcher {
    const char* what;
    bool asNobody;  // then the file is root's: no lease, inotify watches
};

void PrintTo(const Watcher& watcher, std::ostream* os) { *os << watcher.what; }

class CoarseTimes : public ::testing::TestWithParam<Watcher> {};

TEST_P(CoarseTimes, KeepAFileRewrittenWithinOneTick)
{
    // 128-byte inodes have no room for fractions of a second.
    const LoopMount disk({"mkfs.ext4", "-q", "-F", "-I", "128"}, 16);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason();
    const std::string place = std::filesystem::path(disk.Point()).parent_path();
    // The ordinary user must be able to pass through the folder that holds the mount point.
    ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
    const std::string folder = disk.Point() + "/shared";
    std::filesystem::create_directory(folder);
    // Deleting a file takes write permission on its folder, not on the file: the ordinary user
    // owns the folder, while the files made below stay with their creator.
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
    const std::string rewritten = folder + "/rewritten";
    const std::string untouched = folder + "/untouched";
    for (const std::string& path : {rewritten, untouched}) {
        std::ofstream(path, std::ios::binary) << kOld;
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }

    const auto scenario = [&] {
        if (GetParam().asNobody) {
            // Only a file's owner or a process with CAP_LEASE may take a lease, so this must fail,
            // or the case would not be testing inotify. The probe is closed again before the file
            // is written.
            FileDescriptor probe(::open(rewritten.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_NE(::fcntl(probe.Get(), F_SETLEASE, F_RDLCK), 0) << "a lease was had after all";
        }
        bool withinOneTick = false;
        for (int attempt = 0; attempt < 5 && !withinOneTick; ++attempt) {
            std::ofstream(rewritten, std::ios::binary | std::ios::trunc) << kOld;
            struct stat before {};
            ::stat(rewritten.c_str(), &before);
            JoinSource source(rewritten);
            ASSERT_TRUE(source.IsOpen());
            ASSERT_TRUE(RewriteStart(rewritten, kNew, false));
            struct stat after {};
            ::stat(rewritten.c_str(), &after);
            // Only an attempt whose times came out equal puts the watch to the test. One that
            // began late in a second and ended in the next proves nothing, so up to five are made,
            // each starting from the old content and a new source.
            withinOneTick = SameTimes(before, after);
            if (withinOneTick) {
                EXPECT_EQ(source.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Changed);
            }
        }
        EXPECT_TRUE(withinOneTick) << "every attempt straddled a second";
        EXPECT_EQ(ReadAll(rewritten), kRewritten);

        // The other half of the rule: under the same watch a file that was only read must go.
        JoinSource quiet(untouched);
        ASSERT_TRUE(quiet.IsOpen());
        EXPECT_EQ(ReadAll(untouched), kOld);
        EXPECT_EQ(quiet.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Removed);
        EXPECT_FALSE(std::filesystem::exists(untouched));
    };
    if (GetParam().asNobody)
        EXPECT_TRUE(RunAsNobody(scenario));
    else
        scenario();
}

INSTANTIATE_TEST_SUITE_P(Platform, CoarseTimes,
                         ::testing::Values(Watcher{"own file, leased", false},
                                           Watcher{"another user's file, watched by inotify", true}));

}  // namespace
