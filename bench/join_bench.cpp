// Joins the same sources with our join and with GNU cat, in each folder
// given, and prints both times (best and median of five), their ratios, our peak
// resident memory and, where a btrfs image can be mounted, whether the
// output shares its extents with the sources.
//
//   build/bench/join_bench [--count N] [--mib M] [folder...]
//
// Default: 8 sources of 256 MiB in /dev/shm and in the current folder.
// Needs about 3 × N × M MiB free in each folder (sources, two outputs).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/QuietJoinPanel.h"
#include "core/join/Join.h"
#include "core/list/SourceList.h"
#include "tests/support/PlainEdit.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// Stands in for the user: prints what the join says to stderr and remembers that it said
// something. OurJoin takes any message as a failed join, so a run that stopped to complain cannot
// be counted as a fast one.
class PrintedMessages final : public rennox::core::MessageSink {
public:
    void ShowMessage(const std::string& text) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        failed = true;
    }
    bool AskYesNo(const std::string& question) override
    {
        // A question goes the way of a message, so it marks the run as failed as well as being
        // answered with no: with nobody to answer, the join is expected to ask nothing.
        ShowMessage(question);
        return false;
    }
    bool failed = false;
};

double Seconds(const std::function<void()>& step)
{
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program, its standard output going to `output` when given; the
// exit status, or -1.
int Run(const std::vector<std::string>& arguments, const std::string& output = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its descriptor 1, so the program writes straight into the file and
    // nothing passes through this process. That is what makes cat's time comparable with a shell's
    // "cat ... > output".
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // These pointers borrow from `arguments`, which must stay unchanged until the spawn. The cast
    // is there for posix_spawnp's signature; the strings are not written to.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns an error number instead of setting errno, and looks the program up in PATH.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: when nothing was spawned there is no child to wait for. A program killed
    // by a signal gives -1 below, as a failed spawn does.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> MakeSources(const std::string& folder, int count, long mib)
{
    std::vector<char> block(1 << 20);
    // A xorshift generator must not start at 0, where it would stay. The state runs on from block
    // to block and from file to file, so the sources differ from one another and a join in the
    // wrong order shows up in HoldsTheSources; the fixed start makes each run use the same bytes.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + "/source" + std::to_string(i) + ".bin");
        std::ofstream out(paths.back(), std::ios::binary);
        for (long m = 0; m < mib; ++m) {
            // Eight bytes at a time: 1 MiB divides evenly, so 131,072 steps fill the block with no
            // remainder.
            for (std::size_t k = 0; k + 8 <= block.size(); k += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(&block[k], &state, 8);
            }
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    return paths;
}

// Joins in this process, through the list and the joiner themselves. Building the list and adding
// the files stay outside the measured time; Run alone is timed.
double OurJoin(const std::vector<std::string>& sources, const std::string& output)
{
    PrintedMessages messages;
    rennox::bench::QuietJoinPanel panel;
    rennox::testing::PlainEdit edit;
    rennox::core::SourceList list(messages, edit);
    list.AddFiles(sources);
    list.Output().DialogClosed(output);
    rennox::core::Joiner joiner(list, messages, panel);
    const double seconds = Seconds([&] { joiner.Run(); });
    // Two signs of failure are checked: a message was shown, or rows are still in the list, which
    // a completed join leaves empty.
    if (messages.failed || list.RowCount() != 0) {
        std::fprintf(stderr, "our join into %s failed\n", output.c_str());
        std::exit(1);
    }
    return seconds;
}

double CatJoin(const std::vector<std::string>& sources, const std::string& output)
{
    std::vector<std::string> arguments{"cat"};
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    int status = 0;
    // Includes starting cat and waiting for it to exit, a cost that our join, running in this
    // process, does not have. It weighs most when the sources are small.
    const double seconds = Seconds([&] { status = Run(arguments, output); });
    if (status != 0) {
        std::fprintf(stderr, "cat into %s failed\n", output.c_str());
        std::exit(1);
    }
    return seconds;
}

// The output holds the sources' bytes one after the other, and nothing else.
bool HoldsTheSources(const std::string& output, const std::vector<std::string>& sources)
{
    std::ifstream joined(output, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (const std::string& source : sources) {
        std::ifstream in(source, std::ios::binary);
        // The last read of a source may come up short, which fails the stream but still leaves
        // bytes in the block. With 1.5 MiB the first read gives 1 MiB, the second fails with
        // 524,288 bytes that still count, and the third gives 0 and ends the loop.
        while (in.read(x.data(), std::streamsize(x.size())) || in.gcount() > 0) {
            joined.read(y.data(), in.gcount());
            // The output is asked for as many bytes as the source gave, so an output that ends
            // early shows as a smaller count before any bytes are compared.
            if (joined.gcount() != in.gcount() || !std::equal(x.begin(), x.begin() + in.gcount(), y.begin()))
                return false;
        }
    }
    // All the sources matched; one byte more in the output would still make it wrong.
    return joined.get() == std::char_traits<char>::eof();
}

// Reads the sources once, so that both joins start with them in the cache.
void Warm(const std::vector<std::string>& sources)
{
    std::vector<char> block(1 << 20);
    for (const std::string& source : sources) {
        std::ifstream in(source, std::ios::binary);
        // The empty body is meant: reading is the whole purpose, and the bytes are not needed.
        while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
        }
    }
}

// kRounds runs each, alternating. Every run starts alike: the
// sources in the cache, no other output, no dirty pages; so neither pays for
// evicting what the other left behind.
void Compare(const std::string& where, const std::string& label, const std::vector<std::string>& sources)
{
    const std::string output = where + "/joined.bin";
    // One routine for both joins, which share a signature, so neither can be given a different
    // start or a laxer check. The check and the removal of the output come after the clock has
    // stopped.
    const auto timed = [&](double (*join)(const std::vector<std::string>&, const std::string&)) {
        ::sync();
        // After the sync, so that no write-back is left to run during the join, and again before
        // every run, since the last run's output may have pushed sources out of the cache.
        Warm(sources);
        const double seconds = join(sources, output);
        const bool right = HoldsTheSources(output, sources);
        // Removed before the result is judged, so the next run starts without it, and a wrong
        // output is not left on the disk either.
        std::filesystem::remove(output);
        if (!right) {
            std::fprintf(stderr, "%s: wrong output\n", label.c_str());
            std::exit(1);
        }
        return seconds;
    };
    std::vector<double> ours;
    std::vector<double> cat;
    for (int round = 0; round < kRounds; ++round) {
        // The joins alternate, so that a slow spell of the machine is likely to touch both and not
        // just one.
        cat.push_back(timed(CatJoin));
        ours.push_back(timed(OurJoin));
        if (std::getenv("JOIN_BENCH_VERBOSE"))
            std::printf("  round %d: ours %.3f s, cat %.3f s\n", round, ours.back(), cat.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(cat.begin(), cat.end());
    const double bestOurs = ours.front();
    const double bestCat = cat.front();
    // The middle of the sorted times: with five rounds, index 2. An even number of rounds would
    // give the upper of the two middle values.
    const double medianOurs = ours[ours.size() / 2];
    const double medianCat = cat[cat.size() / 2];
    // The ratios are ours divided by cat's, so a figure below 1 means that our join was faster:
    // 0.5 s against 1.0 s prints 0.50.
    std::printf("%-12s best: ours %6.3f s, cat %6.3f s, ratio %.2f   median: ours %6.3f s, cat %6.3f s, "
                "ratio %.2f   both outputs right\n",
                label.c_str(), bestOurs, bestCat, bestOurs / bestCat, medianOurs, medianCat, medianOurs / medianCat);
}

// The line of "btrfs filesystem du -s --raw": total and exclusive bytes.
bool SharedExtents(const std::string& file, long long& total, long long& exclusive)
{
    // The report is written beside the file measured and removed again below, whether or not it
    // could be read.
    const std::string report = file + ".du";
    const bool ran = Run({"btrfs", "filesystem", "du", "-s", "--raw", file}, report) == 0;
    std::ifstream in(report);
    std::string header;
    // The first line holds the column titles; the figures stand at the start of the second. If
    // they are not there the stream fails, and so does the function.
    std::getline(in, header);
    in >> total >> exclusive;
    std::filesystem::remove(report);
    return ran && in;
}

// Builds a btrfs file system in an image file, so that sharing can be measured whatever the folder
// itself is on. Mounting needs root, which main checks before calling.
void OnBtrfs(const std::string& folder, int count, long mib)
{
    const std::string image = folder + "/btrfs.img";
    const std::string mount = folder + "/btrfs";
    std::filesystem::create_directory(mount);
    {
        std::ofstream(image).close();
    }
    // Growing an empty file leaves it sparse, so space is taken up as btrfs writes. The size is
    // three times the sources plus 1 GiB of room: 8 sources of 256 MiB give 6 GiB + 1 GiB = 7 GiB.
    std::filesystem::resize_file(image, std::uintmax_t(mib) * count * 3 * (1 << 20) + (std::uintmax_t{1} << 30));
    // The mount is tried when mkfs has succeeded. Either failing is reported and passed over,
    // since the figures of the other folders are already printed and stand without this one.
    if (Run({"mkfs.btrfs", "-q", "-f", image}, "/dev/null") != 0 || Run({"mount", "-o", "loop", image, mount}) != 0) {
        std::printf("btrfs: cannot make or mount an image here; extent sharing not measured\n");
    } else {
        const auto sources = MakeSources(mount, count, mib);
        ::sync();
        Compare(mount, "btrfs", sources);
        const std::string output = mount + "/ours.bin";
        // Joined once more, untimed, because Compare removes its outputs and this one has to stay
        // for the extents to be counted. The sync after it gets the extents written before btrfs
        // is asked about them.
        OurJoin(sources, output);
        ::sync();
        long long total = 0;
        long long exclusive = 0;
        // What is not exclusive to the output is shared: of 2,147,483,648 bytes with 536,870,912
        // exclusive, 75.0 % are shared. An empty output prints 0.0 instead of dividing by zero.
        if (SharedExtents(output, total, exclusive))
            std::printf("btrfs: output %lld bytes, %lld exclusive: %.1f %% shared with the sources\n", total, exclusive,
                        total > 0 ? 100.0 * double(total - exclusive) / double(total) : 0.0);
        else
            std::printf("btrfs: btrfs filesystem du failed\n");
        // Must come before the two removals below: the image is in use while mounted, and the
        // mount point can be removed once it is an empty folder again.
        Run({"umount", mount});
    }
    std::filesystem::remove(image);
    std::filesystem::remove(mount);
}

}  // namespace

int main(int argc, char** argv)
{
    const rennox::bench::BenchUsage usage(
        "usage: join_bench [--count N] [--mib M] [folder...]\n"
        "Our join against GNU cat over the same sources: best and median of five, their ratios, our\n"
        "peak resident memory and, as root, whether a join on btrfs shares the sources' extents.\n"
        "  --count N    sources (default 8)\n"
        "  --mib M      MiB in each source (default 256)\n"
        "  folder...    where the sources go (default /dev/shm and the current folder); needs\n"
        "               about 3 x N x M MiB free in each\n");
    usage.AnswerHelp(argc, argv);
    int count = 8;
    long mib = 256;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (argument == "--mib" && i + 1 < argc)
            mib = std::atol(argv[++i]);
        else {
            // An option without its value, such as a final "--count", ends up here as well and is
            // not taken for a folder.
            usage.RefuseIfOption(argument);
            folders.push_back(argument);
        }
    }
    if (folders.empty())
        folders = {"/dev/shm", std::filesystem::current_path().string()};

    std::printf("joining %d sources of %ld MiB (%ld MiB in all)\n", count, mib, count * mib);
    for (const std::string& folder : folders) {
        // A folder of its own, so that the remove_all below takes away what the benchmark made and
        // not the contents of the folder given.
        const std::string where = folder + "/rennox-join-bench";
        std::filesystem::create_directory(where);
        Compare(where, folder, MakeSources(where, count, mib));
        std::filesystem::remove_all(where);
    }
    if (::geteuid() == 0) {
        // The last folder given serves for the image, by default the current folder and not
        // /dev/shm. It needs room for the image besides what the comparisons used, though their
        // files are gone by now.
        const std::string where = folders.back() + "/rennox-join-bench";
        std::filesystem::create_directory(where);
        OnBtrfs(where, count, mib);
        std::filesystem::remove_all(where);
    } else {
        std::printf("btrfs: not root; extent sharing not measured\n");
    }

    // RUSAGE_SELF leaves out the children, so cat's memory is not in it. The peak is that of the
    // whole process, with making, warming and checking the files included. Linux gives ru_maxrss
    // in KiB, hence the 1024.
    rusage resources{};
    ::getrusage(RUSAGE_SELF, &resources);
    std::printf("our peak resident memory: %.1f MiB\n", double(resources.ru_maxrss) / 1024.0);
    return 0;
}
