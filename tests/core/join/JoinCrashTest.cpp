#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/core/join/JoinFixture.h"

using namespace rennox::testing;

namespace {

constexpr int kSources = 4;
constexpr int kTrials = 60;

// Runs the join in a child process; the child ends with it.
pid_t StartJoin(JoinFixture& fixture)
{
    const pid_t child = ::fork();
    if (child == 0) {
        fixture.joiner.Run();
        ::_exit(fixture.sink.messages.empty() ? 0 : 1);
    }
    return child;
}

class JoinCrash : public JoinFixture {
public:
    void Prepare()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry.path());
        contents.clear();
        paths.clear();
        list.RemoveAll();
        AddSources(kSources, 1 << 20);
        panel.deleteTicked = true;
        NameOutput(out);
    }

    // Every source's bytes are in its untouched file or, at their place,
    // in the output.
    // Returns how many sources were gone.
    int ExpectEveryByteSomewhere(int trial)
    {
        int gone = 0;
        const auto output = ReadFile(out);
        std::size_t offset = 0;
        for (int i = 0; i < kSources; ++i) {
            const std::string& expected = contents[std::size_t(i)];
            if (const auto file = ReadFile(paths[std::size_t(i)])) {
                EXPECT_EQ(*file, expected) << "trial " << trial << ", source " << i;
            } else {
                ++gone;
                if (!output || output->size() < offset + expected.size()) {
                    ADD_FAILURE() << "trial " << trial << ", source " << i << " is gone and not in the output";
                    return gone;
                }
                EXPECT_EQ(output->compare(offset, expected.size(), expected), 0)
                    << "trial " << trial << ", source " << i;
            }
            offset += expected.size();
        }
        return gone;
    }

    const std::string out = dir / "out.bin";
};

TEST_F(JoinCrash, EveryByteSurvivesAKillAtAnyMoment)
{
    // The quickest of a few whole joins, so that most kills land part-way
    // however busy the machine is.
    int status = 0;
    auto whole = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
        Prepare();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(::waitpid(StartJoin(*this), &status, 0) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, true);
        whole = std::min(
            whole, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
        ExpectEveryByteSomewhere(-1);
    }

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // A join that ends before its kill says the machine is quicker now than
    // when it was timed: later kills come sooner.
    long latest = whole.count() * 11 / 10;
    int killed = 0;
    std::vector<int> goneCounts(kSources + 1);
    for (int trial = 0; trial < kTrials && !HasFailure(); ++trial) {
        Prepare();
        const pid_t child = StartJoin(*this);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, latest)(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status))
            ++killed;
        else
            latest = latest * 4 / 5;
        ++goneCounts[std::size_t(ExpectEveryByteSomewhere(trial))];
    }
    std::printf("%d of %d joins killed part-way (a whole join took %lld us, seed %u); sources gone:", killed, kTrials,
                static_cast<long long>(whole.count()), seed);
    for (int gone = 0; gone <= kSources; ++gone)
        std::printf(" %d in %d trials%s", gone, goneCounts[std::size_t(gone)], gone < kSources ? "," : "\n");
    EXPECT_GE(killed, kTrials / 4);
}

}  // namespace
