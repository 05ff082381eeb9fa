// A join through the real main window (offscreen, "結合元ファイルを順次削除する"
// unticked) against GNU cat doing the same job, same files, same run,
// alternating which goes first. Every run starts with the sources in the
// page cache and nothing dirty. Prints, for each folder, the median of the
// rounds for both, their ratio, and the largest growth of the resident
// memory over a join of ours; every output is checked.
//
//   build/bench/window_join_bench [--rounds N] [--count N] [--mib N] [folder...]
//
// Default: 5 rounds of 8 × 256 MiB in /dev/shm (tmpfs) and in /var/tmp (the
// disk). Needs room for the sources and two outputs in each folder.

#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "bench/WindowBenchApp.h"

extern char** environ;

namespace {

using namespace rennox::bench;
using Clock = std::chrono::steady_clock;

// kB of this process's resident memory: now, or at its peak since the last
// ResetPeak.
long Resident(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double CatJoin(const std::vector<std::string>& sources, const std::string& output)
{
    std::vector<char*> argv{const_cast<char*>("cat")};
    for (const std::string& source : sources)
        argv.push_back(const_cast<char*>(source.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int status = 0;
    const auto start = Clock::now();
    const bool ran = posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ) == 0
                     && ::waitpid(child, &status, 0) == child;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cat failed\n");
        std::exit(1);
    }
    return seconds;
}

struct Ours {
    double seconds;
    long growthKiB;
};

// The join as the user starts it: the sources in the list, the output named
// in the edit, "実行" clicked; timed until the window says it has ended.
Ours WindowJoin(rennox::ui::TForm1& form, const std::vector<std::string>& sources, const std::string& output)
{
    AddAll(form, sources);
    form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromStdString(output));
    QCoreApplication::processEvents();
    ResetPeak();
    const long before = Resident("VmRSS:");
    const auto start = Clock::now();
    ClickJoinAndWait(form);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = Resident("VmHWM:");
    RequireNoRowsLeft(form);
    return {seconds, peak - before};
}

void Measure(rennox::ui::TForm1& form, const std::string& base, int rounds, int count, std::size_t bytes)
{
    std::string folder = base + "/rennox-window-join-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror(base.c_str());
        std::exit(1);
    }
    const std::vector<std::string> sources = MakeSources(folder, count, bytes);
    const std::string catOutput = folder + "/cat.out";
    const std::string ourOutput = folder + "/ours.out";
    std::vector<double> catTimes;
    std::vector<double> ourTimes;
    long growth = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            std::filesystem::remove(catOutput);
            std::filesystem::remove(ourOutput);
            ::sync();
            const bool cat = (round + k) % 2 == 0;
            if (cat) {
                catTimes.push_back(CatJoin(sources, catOutput));
            } else {
                const Ours ours = WindowJoin(form, sources, ourOutput);
                ourTimes.push_back(ours.seconds);
                growth = std::max(growth, ours.growthKiB);
            }
            if (!HoldsTheSources(cat ? catOutput : ourOutput, count, bytes)) {
                std::fprintf(stderr, "%s output in %s is wrong\n", cat ? "cat's" : "our", folder.c_str());
                std::exit(1);
            }
        }
    }
    std::filesystem::remove_all(folder);
    const double cat = Median(catTimes);
    const double ours = Median(ourTimes);
    std::printf("%-12s %d x %zu MiB, median of %d: window %7.3f s, cat %7.3f s, window/cat %.2f, "
                "peak memory growth %.1f MiB\n",
                base.c_str(), count, bytes >> 20, rounds, ours, cat, ours / cat, double(growth) / 1024);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: window_join_bench [--rounds N] [--count N] [--mib N] [folder...]\n"
        "A join through the real window, offscreen, against GNU cat doing the same job. Prints the\n"
        "medians, their ratio and the largest growth of the window's resident memory.\n"
        "  --rounds N   rounds (default 5)\n"
        "  --count N    sources (default 8)\n"
        "  --mib N      MiB in each source (default 256)\n"
        "  folder...    where the sources go (default /dev/shm and /var/tmp); needs room for the\n"
        "               sources and two outputs in each\n");
    usage.AnswerHelp(argc, argv);
    const rennox::bench::WindowBenchApp app(argc, argv);

    const JoinBenchOptions options = ReadJoinBenchOptions(argc, argv, 5, INT_MAX, usage);

    const rennox::ui::Windows windows = ShownWindows();
    for (const std::string& folder : options.folders)
        Measure(*windows.form1, folder, options.rounds, options.count, options.mib << 20);
    return 0;
}
