// A join with "結合元ファイルを順次削除する" ticked, through the real main window
// offscreen, against the shell doing the same job durably:
//
//   shell:   cat parts > out && sync out dir && rm parts
//   careful: cat parts > out && sync out dir && (drop out from the cache)
//            && cat parts | cmp - out && rm parts
//
// Same files, same run, alternating; every run starts with fresh sources in
// the page cache and nothing dirty. Prints the median time of each and the
// median of the rounds' ratios, and checks every output and that every
// source went.
//
//   build/bench/deletion_bench [--rounds N] [--case large|small] [folder]
//
// Default: 6 rounds (each way comes first in two) of both cases (4 × 512 MiB and 5,000 × 2 KiB) in
// /var/tmp. The folder should be on the disk, not tmpfs: the point is what
// reaching the medium costs. The large case needs about 5 GiB free.

#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "bench/WindowBenchApp.h"

extern char** environ;

namespace {

using namespace rennox::bench;
using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    int count;
    std::size_t bytes;
};

constexpr Case kLarge{"4 x 512 MiB", 4, std::size_t{512} << 20};
constexpr Case kSmall{"5000 x 2 KiB", 5000, 2048};

int Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0
        || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kShell = R"(out=$1; dir=$2; shift 2
cat "$@" > "$out" && sync "$out" "$dir" && rm "$@")";
constexpr const char* kCarefulShell = R"(out=$1; dir=$2; shift 2
cat "$@" > "$out" && sync "$out" "$dir" && dd if="$out" iflag=nocache count=0 status=none &&
cat "$@" | cmp -s - "$out" && rm "$@")";

double ShellJoin(const char* script, const std::vector<std::string>& sources, const std::string& output,
                 const std::string& folder)
{
    std::vector<std::string> arguments{"sh", "-c", script, "sh", output, folder};
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    const auto start = Clock::now();
    const int status = Run(arguments);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "the shell's join failed (%d)\n", status);
        std::exit(1);
    }
    return seconds;
}

// The join as the user starts it: the box ticked, "実行" clicked; timed
// until the window says it has ended.
double WindowJoin(rennox::ui::TForm1& form, const std::vector<std::string>& sources, const std::string& output)
{
    AddAll(form, sources);
    form.Sources().Output().DialogClosed(output);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    ClickJoinAndWait(form);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RequireNoRowsLeft(form);
    return seconds;
}

void Measure(rennox::ui::TForm1& form, const std::string& where, const Case& c, int rounds)
{
    enum Way { Ours, Shell, Careful, Ways };
    static const char* const kNames[Ways] = {"ours", "shell", "careful shell"};
    std::vector<double> times[Ways];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < Ways; ++k) {
            const Way way = Way((round + k) % Ways);
            const std::string folder = where + "/run";
            std::filesystem::create_directory(folder);
            const std::vector<std::string> sources = MakeSources(folder, c.count, c.bytes);
            const std::string output = folder + "/joined.out";
            double seconds = 0;
            switch (way) {
            case Ours:
                seconds = WindowJoin(form, sources, output);
                break;
            case Shell:
                seconds = ShellJoin(kShell, sources, output, folder);
                break;
            case Careful:
                seconds = ShellJoin(kCarefulShell, sources, output, folder);
                break;
            case Ways:
                break;
            }
            const bool allGone = std::none_of(sources.begin(), sources.end(),
                                              [](const std::string& s) { return std::filesystem::exists(s); });
            if (!allGone || !HoldsTheSources(output, c.count, c.bytes)) {
                std::fprintf(stderr, "%s, %s: %s\n", c.name, kNames[way],
                             allGone ? "wrong output" : "sources left behind");
                std::exit(1);
            }
            std::filesystem::remove_all(folder);
            // Freeing a run's blocks (discards, journal) goes on after the
            // unlinks; the next run should not pay for it.
            ::sync();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            times[way].push_back(seconds);
            if (std::getenv("DELETION_BENCH_VERBOSE"))
                std::printf("  %s round %d %-13s %8.3f s\n", c.name, round, kNames[way], seconds);
        }
    }
    // The disk is shared: another program's writes can make one flush take
    // seconds. The three runs of a round are close in time, so the ratio of
    // each round is the steadier figure.
    std::vector<double> toShell;
    std::vector<double> toCareful;
    for (int round = 0; round < rounds; ++round) {
        toShell.push_back(times[Ours][std::size_t(round)] / times[Shell][std::size_t(round)]);
        toCareful.push_back(times[Ours][std::size_t(round)] / times[Careful][std::size_t(round)]);
    }
    std::printf("%-13s median of %d: ours %8.3f s, shell %8.3f s, careful shell %8.3f s; "
                "median of the rounds' ratios: ours/shell %.2f, ours/careful %.2f\n",
                c.name, rounds, Median(times[Ours]), Median(times[Shell]), Median(times[Careful]), Median(toShell),
                Median(toCareful));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: deletion_bench [--rounds N] [--case large|small] [folder]\n"
        "A join with deletion through the real window, offscreen, against the shell doing the same\n"
        "durably (cat, sync, rm) and as carefully (cat, sync, cmp, rm). Prints the medians and the\n"
        "median of the rounds' ratios.\n"
        "  --rounds N          rounds (default 6)\n"
        "  --case large|small  4 x 512 MiB or 5,000 x 2 KiB (default both)\n"
        "  folder              where the sources go (default /var/tmp): on a disk, not tmpfs;\n"
        "                      the large case needs about 5 GiB free\n");
    usage.AnswerHelp(argc, argv);
    const rennox::bench::WindowBenchApp app(argc, argv);

    int rounds = 6;
    std::string base = "/var/tmp";
    std::vector<Case> cases{kLarge, kSmall};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--case" && i + 1 < argc)
            cases = std::string(argv[++i]) == "small" ? std::vector<Case>{kSmall} : std::vector<Case>{kLarge};
        else {
            usage.RefuseIfOption(argument);
            base = argument;
        }
    }
    std::string where = base + "/rennox-deletion-bench-XXXXXX";
    if (::mkdtemp(where.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const rennox::ui::Windows windows = ShownWindows();
    std::printf("join with deletion in %s, every output checked, every source gone\n", base.c_str());
    for (const Case& c : cases)
        Measure(*windows.form1, where, c, rounds);
    std::filesystem::remove_all(where);
    return 0;
}
