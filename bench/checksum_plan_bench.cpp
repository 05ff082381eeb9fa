// Times the planning of a join's checksums against a folder of hostile
// checksum files, each of the largest size read, sixteen of which fill what a
// folder may give: lines naming a source through ever other folders
// ("d17/s0"), lines naming a source over and over ("s0 DEADBEEF"), and
// lines naming other files through ever other folders ("d17/other"), each
// of which is looked for. Each shape is planned once, in a process of its
// own, so that the peak resident memory's growth, printed beside the time,
// is that shape's alone.
//
//   build/bench/checksum_plan_bench [folder for the test files, default /dev/shm]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchUsage.h"
#include "core/checksums/ChecksumFile.h"
#include "core/checksums/ChecksumPlan.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

struct Shape {
    const char* what;
    int files;
    const char* extension;
    // The line for number n, line end included.
    std::function<std::string(std::size_t n)> line;
};

const Shape kShapes[] = {
    {"d<n>/s0 in SHA256SUMS lines", 1, ".sha256",
     [](std::size_t n) { return kSha256 + "  d" + std::to_string(n) + "/s0\n"; }},
    {"s0 DEADBEEF in SFV lines", 16, ".sfv", [](std::size_t) { return std::string("s0 DEADBEEF\n"); }},
    {"d<n>/s0 in SHA256SUMS lines", 16, ".sha256",
     [](std::size_t n) { return kSha256 + "  d" + std::to_string(n) + "/s0\n"; }},
    {"d<n>/s0 in SFV lines", 16, ".sfv", [](std::size_t n) { return "d" + std::to_string(n) + "/s0 DEADBEEF\n"; }},
    {"d<n>/other in SFV lines", 16, ".sfv",
     [](std::size_t n) { return "d" + std::to_string(n) + "/other DEADBEEF\n"; }},
};

// As many lines as fit in the largest checksum file read.
std::string Lines(const Shape& shape)
{
    std::string bytes;
    bytes.reserve(rennox::core::kLargestChecksumFile);
    for (std::size_t n = 0;; ++n) {
        const std::string line = shape.line(n);
        if (bytes.size() + line.size() > rennox::core::kLargestChecksumFile)
            return bytes;
        bytes += line;
    }
}

std::optional<long long> PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stoll(line.substr(6));
    }
    return std::nullopt;
}

// In a child, so that neither the peak nor the heap of an earlier shape
// counts.
void Measure(const Shape& shape, const std::string& base)
{
    std::string folder = base + "/rennox-plan-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string source = folder + "/s0";
    std::ofstream(source) << "abcd";
    std::ofstream(folder + "/s1") << "efgh";
    {
        const std::string bytes = Lines(shape);
        for (int file = 0; file < shape.files; ++file)
            std::ofstream(folder + "/sums" + std::to_string(100 + file) + shape.extension, std::ios::binary) << bytes;
    }

    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::optional<long long> before = PeakResidentKiB();
        const auto start = Clock::now();
        const rennox::core::ChecksumPlan plan = rennox::core::PlanChecksums(folder + "/out", {source, folder + "/s1"});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::optional<long long> after = PeakResidentKiB();
        std::printf("%2d x %zu KiB of %-28s %8.3f s, peak resident memory +%lld KiB, %zu ignored, %zu elsewhere\n",
                    shape.files, rennox::core::kLargestChecksumFile >> 10, shape.what, seconds,
                    before && after ? *after - *before : -1, plan.ignored.size(),
                    plan.elsewhere.size() + plan.elsewhereUnlisted);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove_all(folder);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "planning %s failed\n", shape.what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const rennox::bench::BenchUsage usage(
        "usage: checksum_plan_bench [folder]\n"
        "The planning of a join's checksums against checksum files of the largest size read, each\n"
        "shape once: the time it takes and the growth of the peak resident memory.\n"
        "  folder       where the test files go (default /dev/shm)\n");
    usage.AnswerHelp(argc, argv);
    if (argc > 1)
        usage.RefuseIfOption(argv[1]);
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    for (const Shape& shape : kShapes)
        Measure(shape, base);
    return 0;
}
