#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/fuzz/FuzzerRun.h"
#include "tests/support/TempDir.h"

namespace {

// Seeds that par2 made, each file's bytes mutated with the packet words of
// par2-packets.dict for a bounded time; libFuzzer adds what it finds to the
// first corpus folder, so the seeds stay as they are.
TEST(Par2PacketsFuzz, ScannerSurvivesWhatTheFuzzerMakes)
{
    if (std::string_view(RENNOX_FUZZER_MISSING) != "")
        GTEST_SKIP() << "the PAR 2.0 packet fuzzer was not built: " RENNOX_FUZZER_MISSING;
    const rennox::testing::TempDir found;
    EXPECT_TRUE(rennox::testing::RunFuzzer(RENNOX_FUZZER, RENNOX_FUZZ_DICTIONARY, RENNOX_FUZZ_ARTIFACTS,
                                           {"-max_total_time=20", "-max_len=8192", found.path(), RENNOX_FUZZ_SEEDS}))
        << "the fuzzer failed; the input it stopped at is in " RENNOX_FUZZ_ARTIFACTS;
}

}  // namespace
