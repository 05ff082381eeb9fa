/*
 * Joins three sources onto a tmpfs too small for the whole result, with deletion of joined sources
 * ticked, and checks where the join stops. SmallDisk mounts the tmpfs in its constructor and
 * detaches it in its destructor; the test skips where mounting is refused. FullDisk supplies the
 * disk size, the expected message and the index of the first source that should survive, and that
 * index splits the checks of rows, sources and output alike. The disk has to be mounted before the
 * older output is written, or that file would land in the folder beneath the mount.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "tests/core/JoinFixture.h"

using namespace rennox::testing;

namespace {

// A tmpfs of a few pages, mounted for one test.
class SmallDisk final {
public:
    SmallDisk(const std::string& where, const std::string& size) : where_(where)
    {
        std::filesystem::create_directory(where_);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            failure_ = std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the tree even while a file on it is still open, where
        // a plain unmount would fail with EBUSY.
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string failure_;
};

struct FullDisk {
    const char* what;
    const char* diskSize;
    std::string message;
    int firstListed;  // also the number of sources the output holds
};

void PrintTo(const FullDisk& disk, std::ostream* os) { *os << disk.what; }

class JoinOnAFullDisk : public JoinFixture, public ::testing::WithParamInterface<FullDisk> {};

// Three sources of 100 KiB, deleted as they are joined, onto a disk with
// room for fewer of them; an older output is already there.
TEST_P(JoinOnAFullDisk, StopsWithTheSourcesThatDidNotFitStillThere)
{
    const SmallDisk disk(dir / "disk", GetParam().diskSize);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Failure();
    AddSources(3, 100 * 1024);
    panel.deleteTicked = true;
    const std::string out = dir / "disk/out.bin";
    std::ofstream(out) << "older output";
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{GetParam().message});
    const int listed = GetParam().firstListed;
    EXPECT_EQ(RowNames(), std::vector<std::string>(paths.begin() + listed, paths.end()));
    for (int i = 0; i < 3; ++i) {
        const auto bytes = ReadFile(paths[std::size_t(i)]);
        if (i < listed) {
            EXPECT_FALSE(bytes) << i;
        } else {
            EXPECT_EQ(bytes, contents[std::size_t(i)]) << i;
        }
    }
    // 256 KiB holds two sources of 100 KiB but not the 300 KiB of three, so the output ends
    // cleanly after the second source. 64 KiB cannot take even the first, and the older output
    // stays as it was.
    EXPECT_EQ(ReadFile(out), listed == 0 ? "older output" : Joined(0, listed));
    // The one entry is the output itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "disk"), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Join, JoinOnAFullDisk,
                         ::testing::Values(FullDisk{"room for two", "256k", kAppendFailed, 2},
                                           FullDisk{"room for none", "64k", kCreateFailed, 0}));

}  // namespace
