// Times the source list's bulk operations at 10,000 and 100,000 rows and
// prints the ratio t(100k)/t(10k) for each: about 10 for a linear step, about
// 12 for n log n, about 100 for a quadratic one. Each figure is the median of
// five runs.
//
//   build/bench/source_list_bench [folder for the test files, default /dev/shm]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchUsage.h"
#include "core/list/Sorting.h"
#include "core/list/SourceList.h"
#include "tests/support/PlainEdit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the window's messages: nothing is shown or waited for, so a message can't stall a
// timed step. Measure reads the count afterwards to learn whether the list had anything to say.
class CountedMessages final : public rennox::core::MessageSink {
public:
    void ShowMessage(const std::string&) override { ++count; }
    bool AskYesNo(const std::string&) override
    {
        // A question counts like a message and is answered with no.
        ++count;
        return false;
    }
    int count = 0;
};

double Seconds(const std::function<void()>& step)
{
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the paths in creation order, which main relies on to take a prefix as the smaller set.
// File i = 13 of 100,000 becomes Part6/piece_2947.bin, as 13 * 7919 = 102,947. The factor 7919
// shares no divisor with 100,000, so the numbers are a shuffle of 0 to 99,999 without repeats.
std::vector<std::string> MakeFiles(const std::string& folder, std::size_t count)
{
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Mixed-case names in a few folders, so the name sort has work to do.
        const std::string sub = folder + "/Part" + std::to_string(i % 7);
        // The first seven indices hit each remainder once, so every folder exists before a file
        // goes into it.
        if (i < 7)
            std::filesystem::create_directories(sub);
        const std::string path = sub + (i % 2 ? "/piece_" : "/Piece_") + std::to_string((i * 7919) % count) + ".bin";
        // Sizes run from 1 to 97 bytes and repeat, so the sort by size meets many ties. The
        // temporary stream closes at the end of the statement, which keeps just one file open at a
        // time.
        std::ofstream(path, std::ios::binary) << std::string(1 + i % 97, 'x');
        paths.push_back(path);
    }
    return paths;
}

// The steps share one list and their order matters: each sort starts from the order the previous
// one left.
std::map<std::string, double> Measure(const std::vector<std::string>& paths)
{
    CountedMessages messages;
    rennox::testing::PlainEdit edit;
    rennox::core::SourceList list(messages, edit);
    std::map<std::string, double> t;
    t["add as one drop"] = Seconds([&] { list.AddFiles(paths); });
    t["sort by name"] = Seconds([&] { list.SortByColumn(0); });
    t["sort by size"] = Seconds([&] { list.SortByColumn(1); });
    t["sort by time"] = Seconds([&] { list.SortByColumn(2); });
    t["move up 1000 times"] = Seconds([&] {
        for (int i = 0; i < 1000; ++i)
            list.MoveSelectedUp();
    });
    t["remove all"] = Seconds([&] { list.RemoveAll(); });
    // Fills the emptied list again, untimed, for the removal row by row.
    list.AddFiles(paths);
    t["remove row 0 until empty"] = Seconds([&] {
        while (list.RowCount() > 0)
            list.RemoveItem(0);
    });
    if (messages.count != 0)
        std::fprintf(stderr, "warning: %d files were refused\n", messages.count);
    return t;
}

std::map<std::string, double> MedianOfFive(const std::vector<std::string>& paths)
{
    std::map<std::string, std::vector<double>> runs;
    for (int run = 0; run < 5; ++run) {
        for (const auto& [step, seconds] : Measure(paths))
            runs[step].push_back(seconds);
    }
    std::map<std::string, double> median;
    for (auto& [step, seconds] : runs) {
        // Puts the third smallest of the five at index 2: 5, 1, 4, 2, 3 gives 3. The index must
        // change along with the number of runs.
        std::nth_element(seconds.begin(), seconds.begin() + 2, seconds.end());
        median[step] = seconds[2];
    }
    return median;
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: source_list_bench [folder]\n"
        "The source list's bulk steps at 10,000 and 100,000 rows, median of five, and the ratio\n"
        "t(100k)/t(10k): about 10 for a linear step, 12 for n log n, 100 for a quadratic one.\n"
        "  folder       where the test files go (default /dev/shm)\n");
    usage.AnswerHelp(argc, argv);
    if (argc > 1)
        usage.RefuseIfOption(argv[1]);
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    // mkdtemp writes the unique name over the X's in place, so the string can't be const.
    std::string folder = base + "/rennox-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::vector<std::string> all = MakeFiles(folder, 100'000);
    const std::vector<std::string> small(all.begin(), all.begin() + 10'000);

    Measure(small);  // warm the caches and the collator
    const auto t10k = MedianOfFive(small);
    const auto t100k = MedianOfFive(all);

    std::printf("%-26s %12s %12s %8s\n", "step", "10k rows s", "100k rows s", "ratio");
    // Both maps come from the same steps, so at() finds each key. Rows print in alphabetical
    // order, not in the order run.
    for (const auto& [step, seconds] : t10k)
        std::printf("%-26s %12.4f %12.4f %8.1f\n", step.c_str(), seconds, t100k.at(step), t100k.at(step) / seconds);
    std::filesystem::remove_all(folder);
    return 0;
}
