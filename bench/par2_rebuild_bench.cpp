// Rebuilds damaged and missing parts from PAR 2.0 recovery data, ours beside
// par2 repair, on the same set in the same run: 1 GiB of random bytes cut
// into eleven parts of 100 MB (the last 73,741,824 bytes), PAR 2.0 files
// made by `par2 create` with its default slice count, and
//
//   (a) 5% recovery data, 8 MiB zeroed in the fifth part;
//   (b) 12% recovery data, the sixth part missing.
//
// Ours: the join as the window runs it (core's Joiner, without the window),
// the question about the missing part answered "はい": the parts copied into
// the output and checked against the set as they go, the missing part's
// place left empty, the damaged and missing slices rebuilt into the output
// from its other bytes and the recovery data, every part rebuilt read back
// against its MD5, the output named; it must say it rebuilt the output.
// par2: a copy of the folder made untimed, `par2 repair -q -q` and then
// `cat` of its parts.
// Prints both times, their ratio (aimed at: at most 0.5), our peak memory
// growth (aimed at: at most 256 MiB), and whether both outputs are the
// original bytes.
//
//   build/bench/par2_rebuild_bench [--rounds N] [--case a|b] [folder]
//
// Default: 1 round of both cases in /dev/shm. Needs 5 GiB free there, and
// par2.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "bench/QuietJoinPanel.h"
#include "core/join/Join.h"
#include "core/list/SourceList.h"
#include "core/messages/Texts.h"
#include "platform/checksums/Digester.h"
#include "tests/support/PlainEdit.h"

namespace rennox::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWhole = std::uint64_t(1) << 30;
constexpr std::uint64_t kPart = 100'000'000;
constexpr int kParts = 11;

const BenchUsage kUsage("usage: par2_rebuild_bench [--rounds N] [--case a|b] [folder]\n"
                        "Rebuilds 1 GiB in 11 parts from PAR 2.0 recovery data, ours beside par2 repair:\n"
                        "  (a) 5% recovery data, 8 MiB zeroed in a part; (b) 12%, a part missing.\n"
                        "  --rounds N   rounds of each case (default 1)\n"
                        "  --case a|b   only that case (default both)\n"
                        "  folder       where the files go (default /dev/shm); needs 5 GiB and par2\n");

std::string PartName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "movie.mkv.%03d", index + 1);
    return name;
}

std::uint64_t PartLength(int index) { return std::min<std::uint64_t>(kPart, kWhole - std::uint64_t(index) * kPart); }

int Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string Md5Of(const std::string& path)
{
    platform::Digester digest(platform::HashAlgorithm::Md5);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(std::size_t(1) << 20);
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        if (!digest.Add(piece.data(), std::size_t(in.gcount())))
            return {};
    }
    const auto md5 = digest.Finish();
    return md5 ? std::string(md5->begin(), md5->end()) : std::string();
}

// The original, cut into parts in `folder`; its MD5.
std::string MakeParts(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    std::mt19937_64 random(20261218);
    platform::Digester digest(platform::HashAlgorithm::Md5);
    std::vector<std::uint64_t> block((std::size_t(1) << 20) / 8);
    for (int index = 0; index < kParts; ++index) {
        std::ofstream out(folder + "/" + PartName(index), std::ios::binary);
        for (std::uint64_t done = 0; done < PartLength(index);) {
            for (std::uint64_t& word : block)
                word = random();
            const std::size_t length = std::size_t(std::min<std::uint64_t>(block.size() * 8, PartLength(index) - done));
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(length));
            static_cast<void>(digest.Add(block.data(), length));
            done += length;
        }
    }
    const auto md5 = digest.Finish();
    return std::string(md5->begin(), md5->end());
}

struct Timed {
    double seconds = 0;
    bool right = false;
    long memoryKiB = 0;
};

// Answers the question before a join whose part is missing with "はい",
// and keeps the message that ends it.
class Answers final : public core::MessageSink {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        return true;
    }
    std::vector<std::string> messages;
    std::vector<std::string> questions;
};

// The join as Rennox's window runs it, without the window, into `output`.
Timed Ours(const std::string& folder, const std::string& output, const std::string& originalMd5)
{
    Answers answers;
    QuietJoinPanel panel;
    testing::PlainEdit edit;
    core::SourceList list(answers, edit);
    for (int index = 0; index < kParts; ++index) {
        const std::string part = folder + "/" + PartName(index);
        if (std::filesystem::exists(part))
            list.AddFile(part);
    }
    list.Output().DialogClosed(output);
    core::Joiner joiner(list, answers, panel);
    const long before = PeakKiB();
    const auto start = Clock::now();
    joiner.Run();
    Timed timed;
    timed.seconds = Seconds(start);
    timed.memoryKiB = PeakKiB() - before;
    // The join must have said that it rebuilt the output, and the output
    // be the original.
    const bool rebuilt = answers.messages.size() == 1 && answers.messages[0].starts_with(core::kPar2Rebuilt);
    if (!rebuilt) {
        for (const std::string& message : answers.messages)
            std::fprintf(stderr, "our join said: %s\n", message.c_str());
    }
    timed.right = rebuilt && list.RowCount() == 0 && Md5Of(output) == originalMd5;
    return timed;
}

Timed Par2Repair(const std::string& folder, const std::string& output, const std::string& originalMd5)
{
    std::string parts;
    for (int index = 0; index < kParts; ++index)
        parts += " " + PartName(index);
    const auto start = Clock::now();
    const int repaired = Run("cd '" + folder + "' && par2 repair -q -q movie.mkv.par2 >/dev/null");
    const int joined = Run("cd '" + folder + "' && cat" + parts + " > '" + output + "'");
    Timed timed;
    timed.seconds = Seconds(start);
    timed.right = repaired == 0 && joined == 0 && Md5Of(output) == originalMd5;
    return timed;
}

}  // namespace
}  // namespace rennox::bench

int main(int argc, char** argv)
{
    using namespace rennox::bench;
    kUsage.AnswerHelp(argc, argv);
    int rounds = 1;
    std::string only;
    std::string base = "/dev/shm";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--case" && i + 1 < argc)
            only = argv[++i];
        else {
            kUsage.RefuseIfOption(argument);
            base = argument;
        }
    }
    std::string where = base + "/rennox-par2-rebuild-bench-XXXXXX";
    if (::mkdtemp(where.data()) == nullptr) {
        std::perror(base.c_str());
        return 1;
    }
    const std::string original = where + "/original";
    const std::string md5 = MakeParts(original);
    struct Case {
        const char* name;
        int recoveryPercent;
        void (*damage)(const std::string& folder);
    };
    const Case cases[] = {
        {"(a) 5%, 8 MiB zeroed in a part", 5,
         [](const std::string& folder) {
             std::fstream part(folder + "/" + PartName(4), std::ios::binary | std::ios::in | std::ios::out);
             part.seekp(30'000'000);
             const std::string zeros(std::size_t(8) << 20, '\0');
             part.write(zeros.data(), std::streamsize(zeros.size()));
         }},
        {"(b) 12%, a part missing", 12,
         [](const std::string& folder) { std::filesystem::remove(folder + "/" + PartName(5)); }},
    };
    bool allRight = true;
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).rfind("(" + only + ")", 0) != 0)
            continue;
        const std::string set = where + "/set";
        std::filesystem::remove_all(set);
        std::filesystem::copy(original, set);
        std::string parts;
        for (int index = 0; index < kParts; ++index)
            parts += " " + PartName(index);
        if (Run("cd '" + set + "' && par2 create -q -q -r" + std::to_string(c.recoveryPercent) + " movie.mkv.par2"
                + parts + " >/dev/null")
            != 0) {
            std::fprintf(stderr, "par2 create failed\n");
            return 1;
        }
        c.damage(set);
        std::printf("%s\n", c.name);
        std::vector<double> ours;
        std::vector<double> theirs;
        long memory = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string copy = where + "/copy";
            std::filesystem::remove_all(copy);
            std::filesystem::copy(set, copy);
            ::sync();
            const Timed mine = Ours(set, where + "/ours.mkv", md5);
            const Timed peer = Par2Repair(copy, where + "/theirs.mkv", md5);
            allRight = allRight && mine.right && peer.right;
            ours.push_back(mine.seconds);
            theirs.push_back(peer.seconds);
            memory = std::max(memory, mine.memoryKiB);
            std::printf("  round %d: ours %.2f s (%s), par2 repair and cat %.2f s (%s)\n", round + 1, mine.seconds,
                        mine.right ? "the original" : "WRONG", peer.seconds, peer.right ? "the original" : "WRONG");
            std::filesystem::remove(where + "/ours.mkv");
            std::filesystem::remove(where + "/theirs.mkv");
        }
        const double ratio = Median(ours) / Median(theirs);
        std::printf("  median: ours %.2f s, par2 %.2f s, ours/par2 %.2f (target <= 0.50%s), peak memory growth "
                    "%ld MiB (target <= 256)\n",
                    Median(ours), Median(theirs), ratio, ratio <= 0.5 ? "" : ", missed", memory >> 10);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(where);
    return allRight ? 0 : 1;
}
