#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// libFuzzer adds what it finds to the first corpus folder and reads the
// others, so the seeds in the source tree stay as they are; an input that
// fails is kept in the build tree for whoever looks into it.
TEST(ChecksumFileFuzz, ReaderSurvivesWhatTheFuzzerMakes)
{
    if (std::string_view(RENNOX_FUZZER_MISSING) != "")
        GTEST_SKIP() << "the checksum file fuzzer was not built: " RENNOX_FUZZER_MISSING;
    const rennox::testing::TempDir found;
    std::filesystem::create_directories(RENNOX_FUZZ_ARTIFACTS);
    std::vector<std::string> arguments{RENNOX_CHECKSUM_FUZZER, "-max_total_time=20",
                                       "-timeout=5",           "-rss_limit_mb=1024",
                                       "-max_len=8192",        "-artifact_prefix=" RENNOX_FUZZ_ARTIFACTS "/",
                                       found.path(),           RENNOX_FUZZ_SEEDS};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the fuzzer failed; the input it stopped at is in " RENNOX_FUZZ_ARTIFACTS;
}

}  // namespace
