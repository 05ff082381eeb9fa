#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/files/FileDescriptor.h"
#include "platform/output/JoinOutput.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/CaseName.h"
#include "tests/support/FatMount.h"
#include "tests/support/LoopMount.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

constexpr char kStrayName[] = ".rennox-0123456789abcdef.tmp";

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 4099) & 0xff);
    return bytes;
}

// The names in the folder, but the one mkfs.ext4 makes.
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != "lost+found")
            names.insert(entry.path().filename());
    }
    return names;
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Joins one source into `out`, as a join writes its first source.
bool JoinOne(const std::string& source, const std::string& out)
{
    JoinSource joined(source);
    JoinOutput output(out);
    return joined.IsOpen() && output.Replace(joined) && output.Commit(true);
}

// Sets the file's times two days back, as `touch -d` does; where the
// filesystem keeps no change time of its own (FAT) that moves too.
bool AgeTwoDays(const std::string& path)
{
    const struct timespec times[2]{{std::time(nullptr) - 2 * 24 * 60 * 60, 0},
                                   {std::time(nullptr) - 2 * 24 * 60 * 60, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes the first source of a join that deletes it the output itself.
bool MoveOne(const std::string& source, const std::string& out)
{
    JoinSource moved(source);
    JoinOutput output(out);
    return moved.IsOpen() && output.MoveIn(moved, source) == MoveOutcome::Moved;
}

// Whether the filesystem of `folder` makes files without a name.
bool MakesFilesWithoutName(const std::string& folder)
{
    return FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)).IsOpen();
}

std::int64_t UsedBytes(const std::string& folder)
{
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0)
        return -1;
    return std::int64_t(status.f_blocks - status.f_bfree) * std::int64_t(status.f_frsize);
}

// A child process that other processes' locks count against; it ends with
// the object.
class Child final {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Kill(); }

    // Starts `arguments`, its standard output a pipe read by WaitFor.
    bool Spawn(std::vector<std::string> arguments)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        output_ = FileDescriptor(pipe[0]);
        const FileDescriptor writeEnd(pipe[1]);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const bool spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        ::posix_spawn_file_actions_destroy(&actions);
        if (!spawned)
            pid_ = -1;
        return spawned;
    }

    // Forks a child that holds an exclusive flock on `path` until the
    // object ends; false when it could not take it.
    bool HoldLock(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls here: the parent may have threads.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                ::_exit(1);
            char byte = 'l';
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(1);
            // Returns once the parent has gone or let it go.
            ::_exit(::read(release[0], &byte, 1) < 0 ? 1 : 0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        output_ = FileDescriptor(ready[0]);
        release_ = FileDescriptor(release[1]);
        return pid_ > 0 && WaitFor("l");
    }

    // Reads standard output until `text` has come; false at its end first.
    bool WaitFor(const std::string& text)
    {
        std::string got;
        char buffer[256];
        while (got.find(text) == std::string::npos) {
            const ssize_t read = ::read(output_.Get(), buffer, sizeof buffer);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                return false;
            got.append(buffer, std::size_t(read));
        }
        return true;
    }

    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FileDescriptor output_;
    FileDescriptor release_;
};

// ---------------------------------------------------------------------------
// A join killed while it writes onto another filesystem.

// A mounted filesystem of some kind, kept for as long as the test needs it.
struct Place {
    std::shared_ptr<const void> mount;
    std::string point;  // empty when nothing is mounted
    std::string skipReason;
};

template <typename Mount>
Place Hold(Mount* mount)
{
    const std::shared_ptr<const Mount> held(mount);
    return {held, held->Mounted() ? held->Point() : std::string(), held->SkipReason()};
}

struct KilledCase {
    const char* what;
    std::function<Place()> mount;
    // Else only once nobody has changed it for a day: a lock here tells
    // nothing of a join on another machine.
    bool sweptAtOnce;
};

void PrintTo(const KilledCase& killed, std::ostream* os) { *os << killed.what; }

class KilledJoin : public ::testing::TestWithParam<KilledCase> {};

TEST_P(KilledJoin, LeavesNothingTheNextJoinDoesNotRemove)
{
    const Place place = GetParam().mount();
    if (place.point.empty())
        GTEST_SKIP() << place.skipReason;
    const TempDir sources;
    const std::string source = sources.Write("source", Pattern(std::size_t{16} << 20));
    const std::string small = sources.Write("small", "a later join");
    const std::int64_t usedBefore = UsedBytes(place.point);
    const bool anonymous = MakesFilesWithoutName(place.point);

    Child join;
    ASSERT_TRUE(join.Spawn({RENNOX_JOIN_UNTIL_KILLED, source, place.point + "/joined"}));
    ASSERT_TRUE(join.WaitFor("copying\n"));
    ::sync();
    EXPECT_GT(UsedBytes(place.point), usedBefore) << "the copy shows on the output's filesystem";

    // While the join runs, another join into the folder leaves its file be.
    const std::set<std::string> whileRunning = Entries(place.point);
    ASSERT_TRUE(JoinOne(small, place.point + "/other"));
    std::set<std::string> expected = whileRunning;
    expected.insert("other");
    EXPECT_EQ(Entries(place.point), expected);

    join.Kill();
    const std::set<std::string> left = Entries(place.point);
    if (anonymous) {
        EXPECT_EQ(left, std::set<std::string>{"other"});
    } else {
        ASSERT_EQ(left.size(), 2u) << "the unfinished copy under a hidden name";
        const std::string stray = *left.begin();
        EXPECT_EQ(stray.rfind(".rennox-", 0), 0u) << stray;
        EXPECT_GT(std::filesystem::file_size(place.point + "/" + stray), 0u);
    }

    if (!anonymous && !GetParam().sweptAtOnce) {
        ASSERT_TRUE(JoinOne(small, place.point + "/later"));
        std::set<std::string> young = left;
        young.insert("later");
        EXPECT_EQ(Entries(place.point), young) << "a leftover younger than a day stays";
        ASSERT_TRUE(AgeTwoDays(place.point + "/" + *left.begin()));
        ASSERT_EQ(::unlink((place.point + "/later").c_str()), 0);
    }
    ASSERT_TRUE(JoinOne(small, place.point + "/joined"));
    EXPECT_EQ(ReadAll(place.point + "/joined"), "a later join");
    EXPECT_EQ(Entries(place.point), (std::set<std::string>{"joined", "other"}));
}

INSTANTIATE_TEST_SUITE_P(Platform, KilledJoin,
                         ::testing::Values(KilledCase{"tmpfs", [] { return Hold(new LoopMount(LoopMount::Tmpfs())); },
                                                      true},
                                           KilledCase{"ext4",
                                                      [] {
                                                          return Hold(new LoopMount({"mkfs.ext4", "-q", "-F"}, 64));
                                                      },
                                                      true},
                                           // FAT makes no file without a name.
                                           KilledCase{"FAT", [] { return Hold(new FatMount(64)); }, false}),
                         CaseName());

// ---------------------------------------------------------------------------
// What a join sweeps from its output's folder, and what it leaves.

struct SweepCase {
    const char* what;
    // Makes the entry called `name` in the folder; whatever it returns is
    // kept until the join has run.
    std::function<std::shared_ptr<void>(const std::string& folder, const std::string& name)> make;
    std::string name;
    bool removed;
};

void PrintTo(const SweepCase& sweep, std::ostream* os) { *os << sweep.what; }

std::shared_ptr<void> PlainFile(const std::string& folder, const std::string& name)
{
    WriteFile(folder + "/" + name, "left by a join that died");
    return nullptr;
}

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, RemovesOnlyTheUnfinishedOutputsOfJoinsThatDied)
{
    const TempDir dir;
    const TempDir sources;
    const std::string source = sources.Write("source", "joined");
    const std::shared_ptr<void> kept = GetParam().make(dir.path(), GetParam().name);
    ASSERT_TRUE(Exists(dir / GetParam().name));

    ASSERT_TRUE(JoinOne(source, dir / "out"));

    EXPECT_EQ(ReadAll(dir / "out"), "joined");
    std::set<std::string> expected{"out"};
    if (!GetParam().removed)
        expected.insert(GetParam().name);
    if (Exists(dir / "target")) {
        expected.insert("target");
        EXPECT_EQ(ReadAll(dir / "target"), "a file a link leads to");
    }
    EXPECT_EQ(Entries(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, Sweep,
    ::testing::Values(SweepCase{"the unfinished output of a join that died", PlainFile, kStrayName, true},
                      SweepCase{"one a running join holds",
                                [](const std::string& folder, const std::string& name) -> std::shared_ptr<void> {
                                    PlainFile(folder, name);
                                    auto running = std::make_shared<Child>();
                                    EXPECT_TRUE(running->HoldLock(folder + "/" + name));
                                    return running;
                                },
                                kStrayName, false},
                      SweepCase{"a symlink of that name",
                                [](const std::string& folder, const std::string& name) -> std::shared_ptr<void> {
                                    WriteFile(folder + "/target", "a file a link leads to");
                                    std::filesystem::create_symlink("target", folder + "/" + name);
                                    return nullptr;
                                },
                                kStrayName, false},
                      SweepCase{"a folder of that name",
                                [](const std::string& folder, const std::string& name) -> std::shared_ptr<void> {
                                    std::filesystem::create_directory(folder + "/" + name);
                                    return nullptr;
                                },
                                kStrayName, false},
                      SweepCase{"a FIFO of that name",
                                [](const std::string& folder, const std::string& name) -> std::shared_ptr<void> {
                                    ::mkfifo((folder + "/" + name).c_str(), 0600);
                                    return nullptr;
                                },
                                kStrayName, false},
                      SweepCase{"a source renamed aside", PlainFile, "out.rennox-0123456789abcdef", false},
                      SweepCase{"fifteen digits", PlainFile, ".rennox-0123456789abcde.tmp", false},
                      SweepCase{"seventeen digits", PlainFile, ".rennox-0123456789abcdef0.tmp", false},
                      SweepCase{"a digit that is not hex", PlainFile, ".rennox-0123456789abcdeg.tmp", false},
                      SweepCase{"capital digits", PlainFile, ".rennox-0123456789ABCDEF.tmp", false},
                      SweepCase{"more after the suffix", PlainFile, ".rennox-0123456789abcdef.tmp~", false},
                      SweepCase{"more before the prefix", PlainFile, "a.rennox-0123456789abcdef.tmp", false}),
    CaseName());

// A join that moves its first source into place sweeps as one that copies.
TEST(SweepByAMove, RemovesWhatAJoinThatDiedLeft)
{
    const TempDir dir;
    const std::string source = dir.Write("source", "moved");
    PlainFile(dir.path(), kStrayName);

    ASSERT_TRUE(MoveOne(source, dir / "out"));

    EXPECT_EQ(ReadAll(dir / "out"), "moved");
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"out"});
}

struct LocalLockCase {
    const char* what;
    bool aged;  // nobody has changed it for two days
    bool held;  // a join on this machine holds it
    bool removed;
};

void PrintTo(const LocalLockCase& sweep, std::ostream* os) { *os << sweep.what; }

class SweepOnFuse : public ::testing::TestWithParam<LocalLockCase> {};

// On a FUSE filesystem (FAT through fusefat here), as on network ones, a
// lock taken on this machine says nothing of a join on another: only a
// leftover unchanged for a day goes, and not one a join here holds.
TEST_P(SweepOnFuse, RemovesOnlyALeftoverNobodyChangedForADay)
{
    const FatMount fat(64);
    if (!fat.Mounted())
        GTEST_SKIP() << fat.SkipReason();
    const TempDir sources;
    const std::string source = sources.Write("source", "joined");
    PlainFile(fat.Point(), kStrayName);
    const std::string stray = fat.Point() + "/" + kStrayName;
    if (GetParam().aged)
        ASSERT_TRUE(AgeTwoDays(stray));
    Child running;
    if (GetParam().held)
        ASSERT_TRUE(running.HoldLock(stray));

    ASSERT_TRUE(JoinOne(source, fat.Point() + "/out"));

    EXPECT_EQ(ReadAll(fat.Point() + "/out"), "joined");
    std::set<std::string> expected{"out"};
    if (!GetParam().removed)
        expected.insert(kStrayName);
    EXPECT_EQ(Entries(fat.Point()), expected);
}

INSTANTIATE_TEST_SUITE_P(Platform, SweepOnFuse,
                         ::testing::Values(LocalLockCase{"younger than a day", false, false, false},
                                           LocalLockCase{"unchanged for two days", true, false, true},
                                           LocalLockCase{"two days old, held by a join here", true, true, false}),
                         CaseName());

// ---------------------------------------------------------------------------
// A new output whose lock fails.

// Runs `body` in a child whose every flock fails with ENOLCK, as the kernel
// fails it when it has no room for another lock; true when the child ended
// with 0.
bool WithLocksFailing(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program {
            sizeof filter / sizeof filter[0], filter
        };
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where every join's lock is seen, another join's sweep would take an
// unlocked output from under its join: the join is refused with the cause,
// nothing left behind, an older output as it was.
TEST(LockFailing, RefusesTheJoinWhereSweepsTakeWhatTheyCanLock)
{
    const TempDir dir;
    const TempDir sources;
    const std::string source = sources.Write("source", "joined");
    WriteFile(dir / "out", "older");

    EXPECT_TRUE(WithLocksFailing([&] {
        JoinSource joined(source);
        JoinOutput output(dir / "out");
        if (!joined.IsOpen())
            return false;
        const JoinOutput::StepOutcome replaced = output.Replace(joined);
        return !replaced && replaced.failure().cause.error == ENOLCK;
    }));

    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"out"});
    EXPECT_EQ(ReadAll(dir / "out"), "older");
}

// On FAT a sweep leaves anything younger than a day, so a join still runs
// there when its lock fails.
TEST(LockFailing, JoinsWhereSweepsLeaveWhatIsYoungerThanADay)
{
    const FatMount fat(64);
    if (!fat.Mounted())
        GTEST_SKIP() << fat.SkipReason();
    const TempDir sources;
    const std::string source = sources.Write("source", "joined");

    EXPECT_TRUE(WithLocksFailing([&] { return JoinOne(source, fat.Point() + "/out"); }));

    EXPECT_EQ(ReadAll(fat.Point() + "/out"), "joined");
    EXPECT_EQ(Entries(fat.Point()), std::set<std::string>{"out"});
}

// ---------------------------------------------------------------------------
// Where the filesystem makes files without a name, a new output is never
// seen under any name but its own.

TEST(NewOutput, AppearsUnderItsOwnNameOnly)
{
    const TempDir dir;
    const TempDir sources;
    if (!MakesFilesWithoutName(dir.path()))
        GTEST_SKIP() << "the test folder's filesystem makes no file without a name";
    const std::string source = sources.Write("source", Pattern(100000));
    const FileDescriptor events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(events.IsOpen());
    ASSERT_GE(::inotify_add_watch(events.Get(), dir.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM), 0);

    ASSERT_TRUE(JoinOne(source, dir / "out"));

    std::vector<std::string> named;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t read; (read = ::read(events.Get(), buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + read;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            named.emplace_back(event->len > 0 ? event->name : "");
            at += sizeof(inotify_event) + event->len;
        }
    }
    EXPECT_EQ(named, std::vector<std::string>{"out"});
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(source));
}

}  // namespace
