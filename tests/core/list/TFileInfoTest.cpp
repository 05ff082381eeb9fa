/*
 * Checks the record that TFileInfo fills from a path: name, size, date number and date text, or
 * all of them empty when the path cannot be a source. Tests build their file in a TempDir,
 * construct a TFileInfo and compare its fields. Date tests set the write time through
 * SetLastWrite, mostly from LocalSeconds, and some work out the expected value with DayNumber,
 * which has a test of its own. Where another program or another user is needed, the test forks a
 * child to play that part.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/list/TFileInfo.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

using rennox::core::DayNumber;
using rennox::core::TFileInfo;
using rennox::testing::TempDir;

namespace {

// Seconds since the epoch of a wall-clock time in the test's time zone.
std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so May 2001 becomes tm_year 101 and tm_mon 4.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime find out for itself whether daylight saving time applies; zero
    // would claim that it does not.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A failed ASSERT leaves only this helper, which has to return void for that; the calling test
// goes on.
void SetLastWrite(const std::string& path, std::time_t seconds)
{
    // utimensat takes the access time first and the write time second; both get the same whole
    // second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// All four fields must be cleared. A record that kept its name while the rest is zero does not
// count as empty.
bool IsEmptyRecord(const TFileInfo& info)
{
    return info.FileName.empty() && info.FileSize == 0 && info.FileDate == 0 && info.FileDateText.empty();
}

// Each kind of path that must not become a source, made in a fresh folder.
struct Refused {
    const char* what;
    std::function<std::string(const TempDir&)> make;
};

class RefusedPaths : public ::testing::TestWithParam<Refused> {};

// The FIFO here has no writer, so a plain blocking open for reading would wait for ever and the
// test would hang rather than fail.
TEST_P(RefusedPaths, GiveAnEmptyRecordWithoutBlocking)
{
    const TempDir dir;
    const std::string path = GetParam().make(dir);
    const TFileInfo info(path);
    EXPECT_TRUE(IsEmptyRecord(info)) << GetParam().what;
}

std::string MakeFifo(const TempDir& dir)
{
    const std::string path = dir / "fifo";
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo");
    return path;
}

// Binding creates the socket's node in the folder, and the node stays after the descriptor is
// closed, so the returned path still names a socket.
std::string MakeSocket(const TempDir& dir)
{
    const std::string path = dir / "sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator; the zeroed address and the one byte left free at the end supply it.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind");
    ::close(fd);
    return path;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedPaths,
                         ::testing::Values(Refused{"empty path", [](const TempDir&) { return std::string(); }},
                                           Refused{"missing file", [](const TempDir& d) { return d / "missing"; }},
                                           Refused{"folder", [](const TempDir& d) { return d.path(); }},
                                           Refused{"fifo", MakeFifo}, Refused{"socket", MakeSocket},
                                           Refused{"character device",
                                                   [](const TempDir&) { return std::string("/dev/null"); }},
                                           Refused{"dangling symlink",
                                                   [](const TempDir& d) {
                                                       // Creating a link does not check its target, so it
                                                       // can point to a name that was never made.
                                                       std::filesystem::create_symlink(d / "nowhere", d / "dangling");
                                                       return d / "dangling";
                                                   }},
                                           Refused{"symlink loop",
                                                   [](const TempDir& d) {
                                                       // a points to b and b back to a, so following either
                                                       // one never reaches a file and the system gives up
                                                       // with ELOOP.
                                                       std::filesystem::create_symlink(d / "b", d / "a");
                                                       std::filesystem::create_symlink(d / "a", d / "b");
                                                       return d / "a";
                                                   }}),
                         rennox::testing::CaseName());

struct Accepted {
    const char* what;
    // May hold bytes that are not UTF-8, a line break or a slash; a slash turns the part before it
    // into a folder.
    std::string name;
};

class AcceptedNames : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedNames, KeepTheirExactBytes)
{
    const TempDir dir;
    // Needed for the name with a slash, whose folder must exist before the file can be created.
    // For the other names the parent is the temp folder itself, which is already there.
    std::filesystem::create_directories(std::filesystem::path(dir / GetParam().name).parent_path());
    const std::string path = dir.Write(GetParam().name, "abc");
    const TFileInfo info(path);
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.FileSize, 3);
    EXPECT_FALSE(info.FileDateText.empty());
}

// GoogleTest accepts only letters, digits and underscores in a test's name, so it is taken from
// what and not from the raw file name.
INSTANTIATE_TEST_SUITE_P(Names, AcceptedNames,
                         ::testing::Values(Accepted{"ShiftJis", "\x97\x5c\x92\xe8.txt"},
                                           Accepted{"Newline", "two\nlines"},
                                           Accepted{"Markup", "<b>x</b>"},  // a folder "<b>x<" and a file "b>",
                                           Accepted{"Japanese", "予定表.txt"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TFileInfo, EmptyFileIsAFullRecordOfSizeZero)
{
    const TempDir dir;
    const std::string path = dir.Write("empty", "");
    const TFileInfo info(path);
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.FileSize, 0);
    // Together with the name, this tells an empty file from an empty record, which has size 0 as
    // well.
    EXPECT_NE(info.FileDate, 0);
    EXPECT_FALSE(info.FileDateText.empty());
}

TEST(TFileInfo, SymlinkToAFileIsTheFileUnderTheLinksName)
{
    const TempDir dir;
    const std::string target = dir.Write("target", "12345");
    std::filesystem::create_symlink(target, dir / "link");
    const TFileInfo info(dir / "link");
    // The path as given, not resolved to the target.
    EXPECT_EQ(info.FileName, dir / "link");
    // The size of the target's content. The link's own size would be the length of its target
    // path, which is more than five.
    EXPECT_EQ(info.FileSize, 5);
}

TEST(TFileInfo, SparseFileOfFiveGibibytesKeepsItsTrueSize)
{
    const TempDir dir;
    const std::string path = dir / "sparse";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 GiB is 5,368,709,120 bytes, more than 32 bits can hold. ftruncate extends the file without
    // that much data being written.
    constexpr std::int64_t kSize = 5LL << 30;
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
    EXPECT_EQ(TFileInfo(path).FileSize, kSize);
}

TEST(TFileInfo, TimeFallsToTheEvenSecondBelow)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "x");
    SetLastWrite(path, LocalSeconds(2001, 5, 20, 10, 15, 37));
    const TFileInfo info(path);
    // Whole days plus a fraction of a day: 10:15:37 drops to 10:15:36, which is second 36,936 of
    // 86,400.
    const double expected = double(DayNumber(2001, 5, 20)) + (10 * 3600 + 15 * 60 + 36) / 86400.0;
    EXPECT_DOUBLE_EQ(info.FileDate, expected);
    EXPECT_EQ(info.FileDateText, "2001/05/20 10:15");
}

TEST(TFileInfo, DateTextUsesTheShortFormatsWithoutSeconds)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "x");
    // The hour is shown without a leading zero but the minute with one, so 09:05:41 gives 9:05.
    SetLastWrite(path, LocalSeconds(2001, 5, 20, 9, 5, 41));
    EXPECT_EQ(TFileInfo(path).FileDateText, "2001/05/20 9:05");
}

TEST(TFileInfo, NoonOnSecondOfJanuary1980IsDay29222AndAHalf)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "x");
    // Noon is half a day, hence the .5, and the second is even already, so nothing is dropped.
    SetLastWrite(path, LocalSeconds(1980, 1, 2, 12, 0, 0));
    EXPECT_DOUBLE_EQ(TFileInfo(path).FileDate, 29222.5);
}

TEST(TFileInfo, TimesOutsideThe1980To2107RangeAreKept)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "x");
    SetLastWrite(path, 0);  // 1970-01-01 09:00 in the tests' zone
    const TFileInfo old(path);
    EXPECT_EQ(old.FileName, path);
    // Nine hours are 0.375 of a day, so the value is 25569.375. This and the text below hold only
    // in a zone nine hours ahead of UTC, unlike the dates built with LocalSeconds.
    EXPECT_DOUBLE_EQ(old.FileDate, 25569 + 9 / 24.0);
    EXPECT_EQ(old.FileDateText, "1970/01/01 9:00");

    SetLastWrite(path, LocalSeconds(2200, 3, 4, 5, 6, 7));
    const TFileInfo future(path);
    // 05:06:07 drops to 05:06:06, so the even-second rule holds beyond the range too.
    EXPECT_DOUBLE_EQ(future.FileDate, double(DayNumber(2200, 3, 4)) + (5 * 3600 + 6 * 60 + 6) / 86400.0);
    EXPECT_EQ(future.FileDateText, "2200/03/04 5:06");
}

TEST(TFileInfo, TwoRecordsOfTheSameFileAreEqual)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "some bytes");
    const TFileInfo first(path);
    const TFileInfo second(path);
    EXPECT_EQ(first.FileName, second.FileName);
    EXPECT_EQ(first.FileSize, second.FileSize);
    // Compared exactly, since both records read the same unchanged write time.
    EXPECT_EQ(first.FileDate, second.FileDate);
    EXPECT_EQ(first.FileDateText, second.FileDateText);
}

TEST(TFileInfo, TheFileIsClosedAfterwards)
{
    const TempDir dir;
    const std::string path = dir.Write("t", "x");
    // Listing the folder opens a descriptor of its own, but that is counted both times and cancels
    // out. A descriptor still held by the living record would make the second count larger.
    const auto before = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    const TFileInfo info(path);
    const auto after = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    EXPECT_EQ(before, after);
}

TEST(DayNumber, CountsFromTheLastDayOf1899ThroughAnyYear)
{
    EXPECT_EQ(DayNumber(1899, 12, 30), 0);
    EXPECT_EQ(DayNumber(1970, 1, 1), 25569);
    EXPECT_EQ(DayNumber(2001, 5, 20), 37031);
    // Years beyond those of std::chrono, which tmpfs times can reach.
    EXPECT_EQ(DayNumber(32768, 2, 29), 11274366);
    EXPECT_EQ(DayNumber(41943, 6, 15), 14625572);
    // For a negative year the count falls below zero.
    EXPECT_EQ(DayNumber(-40000, 3, 1), -15303599);
}

// Runs body in a child process and returns its exit code.
int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    // _exit ends the child without running destructors or exit handlers, so objects copied from
    // the parent, such as its TempDir, are not cleaned up a second time.
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal yields 255, which differs from the codes that the body used here
    // returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool LeasesWorkIn(const std::string& dir)
{
    const std::string probe = dir + "/lease-probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_RDONLY, 0600);
    // A write lease is granted only while nobody else has the file open, which is how an open by
    // another program can be noticed. A failed open counts as no support.
    const bool works = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    return works;
}

TEST(TFileInfo, FileHeldOpenByAnotherProgramIsRefused)
{
    const TempDir dir;
    if (!LeasesWorkIn(dir.path()))
        GTEST_SKIP() << "this filesystem grants no leases, so an open by another program cannot be seen";
    const std::string path = dir.Write("held", "x");

    // The holder sends one byte through this pipe after its open, so the parent does not probe the
    // file too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    // The death signal ends the holder if the test process dies first; otherwise it would stay in
    // pause for good.
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Stays open through pause; opening for reading is enough to make the file count as held.
        // The byte is sent even if this open fails, so the parent does not wait in vain.
        const int fd = ::open(path.c_str(), O_RDONLY);
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(fd >= 0 ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(IsEmptyRecord(TFileInfo(path)));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    // waitpid has returned by now, so the holder is gone and its descriptor closed; kill alone
    // would not guarantee that.
    EXPECT_EQ(TFileInfo(path).FileName, path) << "taken once the other program has let go";
}

TEST(TFileInfo, AnotherProgramOpeningTheFileMeanwhileDoesNoHarm)
{
    const TempDir dir;
    if (!LeasesWorkIn(dir.path()))
        GTEST_SKIP() << "this filesystem grants no leases";
    const std::string path = dir.Write("busy", "x");

    const pid_t opener = ::fork();
    if (opener == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opens and closes without a rest, to make it likely that some opens fall in the middle of
        // a record being taken.
        for (;;)
            ::close(::open(path.c_str(), O_RDONLY));
    }
    // Either result of a try is accepted, as the opener may or may not have the file open at that
    // moment. Opening a leased file makes the kernel signal the lease holder, by default with
    // SIGIO, whose default action ends the process.
    int taken = 0;
    for (int i = 0; i < 3000; ++i)
        taken += TFileInfo(path).FileName == path;
    ::kill(opener, SIGKILL);
    ::waitpid(opener, nullptr, 0);
    // Reaching this line is the test: the probe must survive a lease break.
    EXPECT_LE(taken, 3000);
}

// Takes the record as an ordinary user, since root may read a file whatever its permission bits
// say.
class AsAnotherUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns before the chmod below and also keeps the test body from running. That
        // chmod lets the other user enter the temp folder, without which even a readable file
        // would be out of reach.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to become another user; run as root to check file permissions";
        ::chmod(dir_.path().c_str(), 0755);
    }
    static constexpr uid_t kNobody = 65534;
    // Exit code 0: the record was empty; 1: it named the file.
    int RecordEmptyFor(const std::string& path)
    {
        // Done in a child because root given up through setuid cannot be had back, and later tests
        // in this process may still need it.
        return InChild([&] {
            // The group goes first: once the user is changed, the process no longer has the right
            // to change its group. Code 2 matches neither expected result, so a failed change
            // fails the test.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 2;
            return TFileInfo(path).FileName.empty() ? 0 : 1;
        });
    }
    TempDir dir_;
};

TEST_F(AsAnotherUser, UnreadableFileIsRefused)
{
    const std::string path = dir_.Write("secret", "x");
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(RecordEmptyFor(path), 0);
}

TEST_F(AsAnotherUser, ReadableFileOfSomebodyElseIsTakenThoughNoLeaseCanBeHad)
{
    // Linux grants a lease only to the file's owner or a process with CAP_LEASE. The child is
    // neither, yet it may read the file, so the refused lease must not empty the record.
    const std::string path = dir_.Write("shared", "x");
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(RecordEmptyFor(path), 1);
}

}  // namespace
