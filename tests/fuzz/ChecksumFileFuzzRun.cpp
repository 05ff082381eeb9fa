#include <gtest/gtest.h>

#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Runs the fuzzer with these arguments after those every run shares; what it
// prints goes to `log` when one is given, else into the test's output. An
// input that fails is kept in the build tree for whoever looks into it.
bool RunFuzzer(std::vector<std::string> arguments, const std::string& log = {})
{
    std::filesystem::create_directories(RENNOX_FUZZ_ARTIFACTS);
    arguments.insert(arguments.begin(), {RENNOX_CHECKSUM_FUZZER, "-dict=" RENNOX_FUZZ_DICTIONARY, "-timeout=5",
                                         "-rss_limit_mb=1024", "-artifact_prefix=" RENNOX_FUZZ_ARTIFACTS "/"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (!log.empty()) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0)
                ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The edges libFuzzer last said it had covered, from its "cov: N" figures.
std::optional<int> LastCoverage(std::string_view log)
{
    const std::size_t at = log.rfind(" cov: ");
    if (at == std::string_view::npos)
        return std::nullopt;
    try {
        return std::stoi(std::string(log.substr(at + 6, 12)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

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
