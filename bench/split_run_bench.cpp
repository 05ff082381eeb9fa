// Times the search for a split file's run in a folder of 100,000 entries, of
// which 1,000 are the run's, and the order check over 100,000 rows. Each
// figure is the median of five runs.
//
//   build/bench/split_run_bench [folder for the test files, default /dev/shm]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench/BenchUsage.h"
#include "core/parts/NumberOrder.h"
#include "core/parts/PartNames.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorting the five times puts the median at index 2, so one slow round, such as a first with cold
// caches, does not move the figure.
double MedianOfFive(const std::function<void()>& step)
{
    std::vector<double> seconds;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        step();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[2];
}

std::string Numbered(const std::string& stem, int number, int width, const std::string& suffix)
{
    std::string digits = std::to_string(number);
    // Zeros go in front up to the width: 500 at width 5 becomes "00500". The max keeps a number
    // wider than that from giving a negative count, which would turn into a huge size.
    digits.insert(0, std::size_t(std::max(0, width - int(digits.size()))), '0');
    return stem + digits + suffix;
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: split_run_bench [folder]\n"
        "The search for a split file's run of 1,000 parts in a folder of 100,000 entries, and the\n"
        "order check over 100,000 rows, median of five.\n"
        "  folder       where the test files go (default /dev/shm)\n");
    usage.AnswerHelp(argc, argv);
    if (argc > 1)
        usage.RefuseIfOption(argv[1]);
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    std::string folder = base + "/rennox-bench-XXXXXX";
    // mkdtemp writes the real name over the six X in place, so the folder string must be writable
    // and holds the final path from here on.
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // 99,000 photos and 1,000 parts make the 100,000 entries. Each temporary stream creates an
    // empty file and closes it at the end of its statement.
    for (int i = 0; i < 99'000; ++i)
        std::ofstream(Numbered(folder + "/IMG_", i, 5, ".jpg"));
    for (int i = 1; i <= 1'000; ++i)
        std::ofstream(Numbered(folder + "/movie.mkv.", i, 4, ""));

    // Set anew in each round and printed below, so the output shows whether the whole run of 1,000
    // was found.
    std::size_t found = 0;
    const double run =
        MedianOfFive([&] { found = rennox::core::FindPartRun(folder + "/movie.mkv.0500").paths.size(); });
    const double photo = MedianOfFive([&] { rennox::core::FindPartRun(folder + "/IMG_00500.jpg"); });
    std::vector<std::string> rows;
    // The numbers rise from 00000 to 99999 at one width, so the rows stand in order both as
    // numbers and as text.
    for (int i = 0; i < 100'000; ++i)
        rows.push_back(Numbered(folder + "/IMG_", i, 5, ".jpg"));
    const double order = MedianOfFive([&] { rennox::core::OrderProblem(rows); });

    std::printf("run of %zu parts among 100k entries  %8.4f s\n", found, run);
    std::printf("photo, no run sought                %8.4f s\n", photo);
    std::printf("order of 100k rows                  %8.4f s\n", order);
    std::filesystem::remove_all(folder);
    return 0;
}
