// What PAR 2.0 files beside the parts add to the planning of a join's
// checksums: the parts movie.mkv.001… of one split file, with the files of
// `par2 create -r5` in their folder (an index and recovery volumes, as par2
// makes them by default), and planned again with those files moved aside.
// Also the reading of the PAR 2.0 files and their grouping into sets alone.
// Each figure is a median of the rounds, with and without taken in turns, and
// everything is in the page cache: the planning runs as a join starts, right
// after the parts were listed.
//
//   build/bench/par2_read_bench [--rounds N] [--count N] [--mib N] [folder]
//
// Default: 9 rounds, 100 parts of 8 MiB in /dev/shm. The PAR 2.0 files are
// made once, untimed, with slices of a quarter of a part (2 MiB, 400 slices,
// 20 recovery slices at 5%), as each recovery slice is computed from every
// slice: smaller ones would make par2 create as many times slower.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "core/checksums/ChecksumPlan.h"
#include "platform/par2/Par2Files.h"
#include "platform/par2/Par2Sets.h"

extern char** environ;

namespace {

using namespace rennox::bench;
using Clock = std::chrono::steady_clock;

// As the join reads them.
constexpr std::size_t kMostPar2Files = 64;
constexpr std::uint64_t kMostPar2Bytes = std::uint64_t{1} << 30;
constexpr double kMostAdded = 0.1;

// The parts and the PAR 2.0 files, gone however the benchmark ends: a GiB
// left in tmpfs would hold as much memory.
std::string scratch;

void RemoveScratch()
{
    if (!scratch.empty())
        std::filesystem::remove_all(scratch);
    scratch.clear();
}

struct Options {
    int rounds = 9;
    int count = 100;
    std::size_t mib = 8;
    std::string folder = "/dev/shm";
};

Options ReadOptions(int argc, char* argv[], const BenchUsage& usage)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--count" && i + 1 < argc)
            options.count = std::clamp(std::atoi(argv[++i]), 1, 999);
        else if (argument == "--mib" && i + 1 < argc)
            options.mib = std::size_t(std::max(1, std::atoi(argv[++i])));
        else {
            usage.RefuseIfOption(argument);
            options.folder = argument;
        }
    }
    return options;
}

// par2 create in the parts' folder, its output thrown away: what it made
// is checked by reading it.
void MakePar2Files(const std::string& folder, const std::vector<std::string>& names, std::size_t partBytes)
{
    const std::string slice = "-s" + std::to_string(partBytes / 4);
    std::vector<char*> argv{const_cast<char*>("par2"),
                            const_cast<char*>("create"),
                            const_cast<char*>("-q"),
                            const_cast<char*>("-q"),
                            const_cast<char*>("-r5"),
                            const_cast<char*>(slice.c_str()),
                            const_cast<char*>("movie.mkv.par2")};
    for (const std::string& name : names)
        argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    const bool ran = posix_spawnp(&child, "par2", &actions, nullptr, argv.data(), environ) == 0
                     && ::waitpid(child, &status, 0) == child;
    posix_spawn_file_actions_destroy(&actions);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "par2 create failed\n");
        std::exit(1);
    }
}

std::vector<std::string> Par2FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".par2")
            names.push_back(entry.path().filename());
    }
    return names;
}

void MoveAll(const std::vector<std::string>& names, const std::string& from, const std::string& to)
{
    for (const std::string& name : names)
        std::filesystem::rename(from + "/" + name, to + "/" + name);
}

rennox::platform::Par2Sets ReadSets(const std::string& folder)
{
    return rennox::platform::GroupPar2Sets(rennox::platform::ReadPar2FilesIn(folder, kMostPar2Files, kMostPar2Bytes));
}

// A figure for files the reader did not take for one whole set of every
// part would be of less work than a join does.
void RequireOneSetOfTheParts(const std::string& folder, const std::vector<std::string>& par2Names, int count)
{
    const rennox::platform::Par2Packets packets =
        rennox::platform::ReadPar2FilesIn(folder, kMostPar2Files, kMostPar2Bytes);
    const rennox::platform::Par2Sets sets = rennox::platform::GroupPar2Sets(packets);
    if (packets.incomplete || sets.usable.size() != 1 || !sets.unusable.empty()
        || sets.usable[0].files.size() != std::size_t(count)) {
        std::fprintf(stderr, "the PAR 2.0 files were not read as one set of the %d parts\n", count);
        std::exit(1);
    }
    std::uintmax_t bytes = 0;
    for (const std::string& name : par2Names)
        bytes += std::filesystem::file_size(folder + "/" + name);
    std::size_t slices = 0;
    for (const rennox::platform::Par2DescribedFile& file : sets.usable[0].files)
        slices += file.slices.size();
    std::printf("%zu PAR 2.0 files, %ju KiB: one set of %zu files, %zu slices of %ju KiB, %zu recovery slices\n",
                par2Names.size(), bytes >> 10, sets.usable[0].files.size(), slices,
                std::uintmax_t(sets.usable[0].sliceSize >> 10), sets.usable[0].recoveryExponents.size());
}

template <typename Step>
double Seconds(const Step& step)
{
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Measure(const Options& options)
{
    std::string where = options.folder + "/rennox-par2-read-bench-XXXXXX";
    if (::mkdtemp(where.data()) == nullptr) {
        std::perror(options.folder.c_str());
        std::exit(1);
    }
    scratch = where;
    const std::string folder = where + "/parts";
    const std::string aside = where + "/aside";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(aside);
    const std::size_t bytes = options.mib << 20;
    const std::vector<std::string> sources = MakeSources(folder, options.count, bytes, "movie.mkv.%03d");
    std::vector<std::string> names;
    for (const std::string& path : sources)
        names.push_back(std::filesystem::path(path).filename());
    MakePar2Files(folder, names, bytes);
    const std::vector<std::string> par2Names = Par2FileNames(folder);
    std::printf("%s, %d x %zu MiB, median of %d rounds\n", options.folder.c_str(), options.count, options.mib,
                options.rounds);
    RequireOneSetOfTheParts(folder, par2Names, options.count);

    const std::string output = folder + "/movie.mkv";
    const auto plan = [&] { static_cast<void>(rennox::core::PlanChecksums(output, sources)); };
    const auto read = [&] { static_cast<void>(ReadSets(folder)); };
    // Once each, untimed, so that no first round pays for what later ones
    // find in the caches.
    plan();
    read();
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> reads;
    for (int round = 0; round < options.rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            if ((round + k) % 2 == 0) {
                with.push_back(Seconds(plan));
                reads.push_back(Seconds(read));
            } else {
                MoveAll(par2Names, folder, aside);
                without.push_back(Seconds(plan));
                MoveAll(par2Names, aside, folder);
            }
        }
    }
    const double added = Median(with) - Median(without);
    std::printf("PlanChecksums with the PAR 2.0 files %.4f s, without %.4f s, difference %.4f s (target < %.1f s%s)\n",
                Median(with), Median(without), added, kMostAdded, added < kMostAdded ? "" : ", missed");
    std::printf("ReadPar2FilesIn and GroupPar2Sets alone %.4f s\n", Median(reads));
    RemoveScratch();
}

}  // namespace

int main(int argc, char* argv[])
{
    const BenchUsage usage("usage: par2_read_bench [--rounds N] [--count N] [--mib N] [folder]\n"
                           "The planning of a join's checksums for parts movie.mkv.001... with the files of\n"
                           "par2 create -r5 beside them and with those moved aside, and the reading and grouping\n"
                           "of the PAR 2.0 files alone. Prints the medians and the difference.\n"
                           "  --rounds N   rounds of each (default 9)\n"
                           "  --count N    parts, at most 999 (default 100)\n"
                           "  --mib N      MiB in each part (default 8)\n"
                           "  folder       where the parts go (default /dev/shm); needs room for them and a\n"
                           "               twentieth more, and par2\n");
    usage.AnswerHelp(argc, argv);
    std::atexit(RemoveScratch);
    Measure(ReadOptions(argc, argv, usage));
    return 0;
}
