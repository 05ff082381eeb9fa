#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/files/FileDescriptor.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

const std::string kOld(16384, 'o');

// Busy-waits about `micros` microseconds: a sleep would not come back that
// soon.
void Spin(double micros)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(micros);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// What another program does once `go` is set, `micros` later, on a thread
// of its own: the moment falls anywhere in the removal that runs meanwhile.
class Meanwhile final {
public:
    Meanwhile(double micros, std::function<void()> act)
        : thread_([this, micros, act = std::move(act)] {
              while (!go_)
                  ;
              Spin(micros);
              act();
          })
    {}
    ~Meanwhile() { thread_.join(); }
    void Go() { go_ = true; }

private:
    std::atomic<bool> go_{false};
    std::thread thread_;
};

// The rounds sweep the other program's moment across the removal, a few
// microseconds long, in steps of a quarter of one.
constexpr int kRounds = 400;
double Moment(int round) { return (round % 80) * 0.25; }

void RemoveAsides(const TempDir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".rennox-") != std::string::npos)
            std::filesystem::remove(entry.path());
}

// An editor saves as editors and rsync do: the new version is written beside
// the file and renamed over it, which breaks no lease. Whenever that comes,
// the new version is never what the join deletes.
TEST(SourceRemoval, NeverDeletesANewVersionRenamedOverTheFile)
{
    const TempDir dir;
    const std::string path = dir / "part";
    for (int round = 0; round < kRounds; ++round) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kOld;
        const std::string version = "version " + std::to_string(round);
        const std::string saved = dir.Write("saved", version);
        JoinSource source(path);
        ASSERT_TRUE(source.IsOpen());
        std::optional<Expected<JoinSource::Removal>> removal;
        {
            Meanwhile editor(Moment(round), [&] { ASSERT_EQ(::rename(saved.c_str(), path.c_str()), 0); });
            editor.Go();
            removal.emplace(source.RemoveIfUnchanged(std::int64_t(kOld.size())));
        }

        ASSERT_EQ(ReadAll(path), version)
            << "round " << round << ", removal " << (*removal ? int(removal->value()) : -1);
        if (removal != JoinSource::Removal::Removed && source.Where() != path) {
            EXPECT_EQ(ReadAll(source.Where()), kOld) << "round " << round;
        }
        RemoveAsides(dir);
    }
}

// Another program opens the file by its name to write it, at any moment of
// the removal, while a second source's watch ends beside it: what it writes
// is never in a file the join deleted.
TEST(SourceRemoval, NeverDeletesAFileAWriterOpenedByName)
{
    const TempDir dir;
    const std::string path = dir / "part";
    const std::string other = dir / "other";
    int written = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kOld;
        std::ofstream(other, std::ios::binary | std::ios::trunc) << kOld;
        JoinSource source(path);
        auto beside = std::make_unique<JoinSource>(other);
        ASSERT_TRUE(source.IsOpen() && beside->IsOpen());
        std::atomic<bool> wrote{false};
        std::atomic<bool> lost{false};
        std::optional<Expected<JoinSource::Removal>> removal;
        {
            Meanwhile writer(Moment(round), [&] {
                FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
                if (!file.IsOpen())
                    return;
                struct stat status {};
                wrote = ::pwrite(file.Get(), "W", 1, 0) == 1;
                lost = ::fstat(file.Get(), &status) == 0 && status.st_nlink == 0;
            });
            Meanwhile closing(Moment(round) / 2, [&] { beside.reset(); });
            writer.Go();
            closing.Go();
            removal.emplace(source.RemoveIfUnchanged(std::int64_t(kOld.size())));
        }

        written += wrote ? 1 : 0;
        EXPECT_FALSE(lost) << "round " << round << ": the write went into a deleted file";
        if (wrote) {
            EXPECT_NE(removal, JoinSource::Removal::Removed) << "round " << round;
            EXPECT_EQ(ReadAll(source.Where()), "W" + kOld.substr(1)) << "round " << round;
        }
        std::filesystem::remove(source.Where());
        RemoveAsides(dir);
    }
    // Where every writer came too late (the sanitizers and a loaded machine
    // stretch the thread's start past the sweep), the case was not met.
    if (written == 0 && !HasFailure())
        GTEST_SKIP() << "the writer never came before the removal in " << kRounds << " rounds";
}

// Another program with the file mapped shared, which stores into the first
// page when told through a pipe and says when it has.
class MappingWriter final {
public:
    explicit MappingWriter(const std::string& path)
    {
        if (::pipe(go_) != 0 || ::pipe(done_) != 0)
            return;
        writer_ = ::fork();
        if (writer_ != 0) {
            ::close(go_[0]);
            ::close(done_[1]);
            return;
        }
        ::close(go_[1]);
        ::close(done_[0]);
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        auto* mapped = static_cast<char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0));
        if (mapped == MAP_FAILED)
            ::_exit(1);
        // The first store makes the page dirty, as the program's earlier
        // work would have; the later ones land in a page it may already
        // write.
        mapped[0] = 'D';
        char byte = 0;
        while (::write(done_[1], &byte, 1) == 1 && ::read(go_[0], &byte, 1) == 1)
            mapped[1] = 'S';
        ::_exit(0);
    }
    ~MappingWriter()
    {
        ::close(go_[1]);
        if (writer_ > 0)
            ::waitpid(writer_, nullptr, 0);
    }

    bool Ready() { return Wait(); }
    // Stores once more and waits until it has.
    bool StoreAgain()
    {
        const char byte = 0;
        return ::write(go_[1], &byte, 1) == 1 && Wait();
    }

private:
    bool Wait()
    {
        char byte = 0;
        return ::read(done_[0], &byte, 1) == 1;
    }

    int go_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t writer_ = -1;
};

// Where no lease can be had, a store into a page of a shared mapping that is
// dirty already moves no time and tells inotify nothing. The file's pages
// are made clean before its bytes are compared, so a store after the compare
// moves the modification time, and the file stays.
TEST(SourceRemoval, KeepsAFileStoredIntoThroughASharedMappingAfterItsCompare)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    // On a disk: tmpfs keeps no time for such a store, and /tmp may be one.
    const TempDir dir("/var/tmp");
    struct statfs where {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "/var/tmp is a tmpfs, which keeps no time for a store into a shared mapping";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.Write("part", kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // Root's program: the ordinary user can take no lease on root's file.
    MappingWriter writer(path);
    ASSERT_TRUE(writer.Ready());

    EXPECT_TRUE(RunAsNobody([&] {
        JoinSource source(path);
        ASSERT_TRUE(source.IsOpen());
        ASSERT_TRUE(source.WatchUsesInotify()) << "a lease was had after all";
        source.ForgetCachedUnlessLeased();
        // A tick of the kernel's clock on, or the time could not move.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(writer.StoreAgain());

        EXPECT_EQ(source.RemoveIfUnchanged(std::int64_t(kOld.size())), JoinSource::Removal::Changed);
    }));
    EXPECT_EQ(ReadAll(path).substr(0, 2), "DS");
}

}  // namespace
