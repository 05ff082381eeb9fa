#include <gtest/gtest.h>

#include <cstdint>

#include "tests/core/join/JoinFixture.h"
#include "tests/support/SmallDisk.h"

using namespace rennox::testing;

namespace {

struct FullDisk {
    const char* what;
    std::int64_t room;  // what another program leaves free once the join has begun
    std::string message;
    int firstListed;  // also the number of sources the output holds
};

void PrintTo(const FullDisk& disk, std::ostream* os) { *os << disk.what; }

class JoinOnAFullDisk : public JoinFixture, public ::testing::WithParamInterface<FullDisk> {};

// Three sources of 100 KiB, deleted as they are joined, onto a disk with
// room for all of them when the join begins; an older output is already
// there. Then another program fills the disk but for room for fewer: what
// the check before the first byte could not foresee.
TEST_P(JoinOnAFullDisk, StopsWithTheSourcesThatDidNotFitStillThere)
{
    constexpr std::int64_t kDisk = 1 << 20;
    const SmallDisk disk(dir / "disk", std::to_string(kDisk));
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Failure();
    AddSources(3, 100 * 1024);
    panel.deleteTicked = true;
    const std::string out = dir / "disk/out.bin";
    std::ofstream(out) << "older output";
    NameOutput(out);
    const std::string filler = dir / "disk/filler";
    OnPosition(1, [&] { std::ofstream(filler, std::ios::binary) << std::string(kDisk - GetParam().room, 'f'); });

    joiner.Run();

    std::filesystem::remove(filler);
    EXPECT_EQ(sink.messages, std::vector<std::string>{WithPaths(GetParam().message, out, paths)});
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
    EXPECT_EQ(ReadFile(out), listed == 0 ? "older output" : Joined(0, listed));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "disk"), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Join, JoinOnAFullDisk,
    ::testing::Values(FullDisk{"room for two", 256 << 10, Because(kAppendFailed, ENOSPC, {"<s2>", "<out>"}), 2},
                      FullDisk{"room for none", 64 << 10, Because(kCreateFailed, ENOSPC, {"<s0>", "<out>"}), 0}));

}  // namespace
