#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/messages/ByteCountText.h"
#include "tests/core/join/JoinFixture.h"

using namespace rennox::testing;
using rennox::core::ByteCountText;
using rennox::core::kOverSizeLimit;
using rennox::core::kSizeLimitLabel;

namespace {

struct SizeLimit {
    const char* what;
    rlim_t bytes;  // what a file may grow to by writing
    // Set before the join, where the check before the first byte sees it,
    // or once the join has begun, as nothing foresees.
    bool fromTheStart;
    bool ticked;
    // The output in shared memory, another filesystem than the sources':
    // the kernel cannot copy between the two, so the bytes go through a
    // buffer, and a first source cannot become the output.
    bool elsewhere;
    std::string message;
    int firstListed;  // also the number of sources the output holds
};

// The process's own limit, which the join names beside the size.
std::string OverLimit(rlim_t limit)
{
    return std::string(kOverSizeLimit) + "\n9,003 バイト (8.8 KiB)\n" + kSizeLimitLabel
           + ByteCountText(std::int64_t(limit));
}

void PrintTo(const SizeLimit& limit, std::ostream* os) { *os << limit.what; }

class JoinPastTheSizeLimit : public JoinFixture, public ::testing::WithParamInterface<SizeLimit> {};

// Sources of 3000, 3001 and 3002 bytes, 9003 in all. The join runs in a
// child process, so that the limit stays there; the child checks what the
// window was told, this process what is on disk.
TEST_P(JoinPastTheSizeLimit, StopsWithItsMessageAndTheSourcesBeforeTheFailingOne)
{
    const SizeLimit& limit = GetParam();
    struct stat here {};
    struct stat shared {};
    if (limit.elsewhere
        && (::stat("/dev/shm", &shared) != 0 || ::stat(dir.path().c_str(), &here) != 0 || shared.st_dev == here.st_dev))
        GTEST_SKIP() << "/dev/shm is missing here or on the same filesystem as " << dir.path();
    const std::optional<TempDir> other =
        limit.elsewhere ? std::optional<TempDir>(std::in_place, "/dev/shm") : std::nullopt;
    AddSources(3);
    panel.deleteTicked = limit.ticked;
    const std::string out = (other ? *other : dir) / "out.bin";
    NameOutput(out);
    const int listed = limit.firstListed;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit during = before;
        during.rlim_cur = limit.bytes;
        // As a program started from a shell has it, whatever this one was
        // started with.
        ::signal(SIGXFSZ, SIG_DFL);
        if (limit.fromTheStart && ::setrlimit(RLIMIT_FSIZE, &during) != 0)
            ::_exit(2);
        bool set = limit.fromTheStart;
        OnPosition(1, [&] { set = ::setrlimit(RLIMIT_FSIZE, &during) == 0; });
        joiner.Run();
        if (!set)
            ::_exit(2);
        // What the checks print may go to a file larger than the limit.
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(sink.messages, std::vector<std::string>{WithPaths(limit.message, out, paths)});
        EXPECT_EQ(RowNames(), std::vector<std::string>(paths.begin() + listed, paths.end()));
        EXPECT_FALSE(joiner.Joining());
        ::_exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the join was ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the window was told otherwise (printed above)";

    if (listed == 0) {
        EXPECT_FALSE(std::filesystem::exists(out));
    } else {
        EXPECT_EQ(ReadFile(out), Joined(0, listed));
    }
    for (int i = 0; i < 3; ++i) {
        const auto bytes = ReadFile(paths[std::size_t(i)]);
        if (limit.ticked && i < listed) {
            EXPECT_FALSE(bytes) << i;
        } else {
            EXPECT_EQ(bytes, contents[std::size_t(i)]) << i;
        }
    }
    EXPECT_TRUE(Strays(out).empty());
    if (other) {
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other->path()), {}), listed == 0 ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Join, JoinPastTheSizeLimit,
    ::testing::Values(
        SizeLimit{"first source kept", 1000, false, false, false, Because(kCreateFailed, EFBIG, {"<s0>", "<out>"}), 0},
        SizeLimit{"first source deleted, so moved in unwritten; the second fails", 1000, false, true, false,
                  Because(kAppendFailed, EFBIG, {"<s1>", "<out>"}), 1},
        SizeLimit{"first source deleted, copied through a buffer", 1000, false, true, true,
                  Because(kCreateFailed, EFBIG, {"<s0>", "<out>"}), 0},
        SizeLimit{"third source kept, part of it copied", 7000, false, false, false,
                  Because(kAppendFailed, EFBIG, {"<s2>", "<out>"}), 2},
        SizeLimit{"third source deleted, part of it copied", 7000, false, true, false,
                  Because(kAppendFailed, EFBIG, {"<s2>", "<out>"}), 2},
        SizeLimit{"third source deleted, part of it copied through a buffer", 7000, false, true, true,
                  Because(kAppendFailed, EFBIG, {"<s2>", "<out>"}), 2},
        SizeLimit{"known before the first byte, sources kept", 9002, true, false, false, OverLimit(9002), 0},
        SizeLimit{"known before the first byte, though the first source could be moved in", 7000, true, true, false,
                  OverLimit(7000), 0},
        SizeLimit{"known before the first byte, output elsewhere", 1000, true, true, true, OverLimit(1000), 0}));

}  // namespace
