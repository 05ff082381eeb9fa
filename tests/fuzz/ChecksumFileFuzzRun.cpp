#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzerRun.h"
#include "tests/support/TempDir.h"

namespace {

bool RunFuzzer(std::vector<std::string> arguments, const std::string& log = {})
{
    return rennox::testing::RunFuzzer(RENNOX_FUZZER, RENNOX_FUZZ_DICTIONARY, RENNOX_FUZZ_ARTIFACTS,
                                      std::move(arguments), log);
}

using rennox::testing::LastCoverage;

// libFuzzer adds what it finds to the first corpus folder and reads the
// others, so the seeds in the source tree stay as they are.
TEST(ChecksumFileFuzz, ReaderSurvivesWhatTheFuzzerMakes)
{
    if (std::string_view(RENNOX_FUZZER_MISSING) != "")
        GTEST_SKIP() << "the checksum file fuzzer was not built: " RENNOX_FUZZER_MISSING;
    const rennox::testing::TempDir found;
    EXPECT_TRUE(RunFuzzer({"-max_total_time=20", "-max_len=8192", found.path(), RENNOX_FUZZ_SEEDS}))
        << "the fuzzer failed; the input it stopped at is in " RENNOX_FUZZ_ARTIFACTS;
}

// The reader parses nothing until the input's first line is a checksum
// file's name, which a fuzzer starting from nothing does not make up (it stays
// at the 37 edges of matching the name), so from an empty corpus only the
// dictionary leads it into the layouts' parsers. A whole seed of one layout
// covers 140 to 270 edges, all the seeds together 420; 200000 runs from
// nothing with the dictionary reach 370 to 460, whatever the seed: past any
// one layout's parser. (The reader that folded repeats and contradictions
// into the lines' reading has fewer edges than the one before, whose figures
// were 200 to 380, 570 and 470 to 600.) A number of runs rather than a time
// keeps the figure apart from the machine's speed.
TEST(ChecksumFileFuzz, DictionaryLeadsAnEmptyCorpusIntoTheParsers)
{
    if (std::string_view(RENNOX_FUZZER_MISSING) != "")
        GTEST_SKIP() << "the checksum file fuzzer was not built: " RENNOX_FUZZER_MISSING;
    constexpr int kParsersReached = 300;
    const rennox::testing::TempDir scratch;
    const std::string log = scratch / "fuzzer.log";
    const bool survived = RunFuzzer({"-runs=200000", "-seed=1"}, log);
    const std::string output = rennox::testing::ReadAll(log);
    ASSERT_TRUE(survived) << output << "the fuzzer failed; the input it stopped at is in " RENNOX_FUZZ_ARTIFACTS;
    const std::optional<int> coverage = LastCoverage(output);
    ASSERT_TRUE(coverage) << output;
    EXPECT_GE(*coverage, kParsersReached) << output;
}

}  // namespace
