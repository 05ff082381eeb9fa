// Rebuilds damaged and missing parts from PAR 2.0 recovery data, ours beside
// par2 repair, on the same set in the same run: 1 GiB of random bytes cut
// into eleven parts of 100 MB (the last 73,741,824 bytes), PAR 2.0 files
// made by `par2 create` with its default slice count, and
//
//   (a) 5% recovery data, 8 MiB zeroed in the fifth part;
//   (b) 12% recovery data, the sixth part missing.
//
// Ours: the parts present copied into one output at their places (the
// missing part's stretch left a hole), their stretches checked against the
// set as a join's hashing checks them (the file's MD5, the slices' CRC32s;
// two threads), the damaged and missing slices rebuilt into the output
// from the output's other slices and the recovery data on two threads, and
// every part rebuilt read back and checked against its MD5. par2: a copy of
// the folder made untimed, `par2 repair -q -q` and then `cat` of its parts.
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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "platform/checksums/Digester.h"
#include "platform/copy/FileCopy.h"
#include "platform/files/FileDescriptor.h"
#include "platform/par2/Par2FileCheck.h"
#include "platform/par2/Par2Files.h"
#include "platform/par2/Par2Rebuild.h"
#include "platform/par2/Par2Sets.h"
#include "platform/process/BackgroundTask.h"

namespace rennox::bench {
namespace {

using platform::Expected;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWhole = std::uint64_t(1) << 30;
constexpr std::uint64_t kPart = 100'000'000;
constexpr int kParts = 11;
constexpr std::size_t kMemory = std::size_t(128) << 20;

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

// The join and rebuild as Rennox does them, into `output`.
Timed Ours(const std::string& folder, const std::string& output, const std::string& originalMd5)
{
    const long before = PeakKiB();
    const auto start = Clock::now();
    const platform::Par2Sets sets =
        platform::GroupPar2Sets(platform::ReadPar2FilesIn(folder, 256, std::uint64_t(64) << 20));
    if (sets.usable.size() != 1) {
        std::fprintf(stderr, "the PAR 2.0 files hold %zu usable sets\n", sets.usable.size());
        std::exit(1);
    }
    const platform::Par2Set& set = sets.usable[0];
    const platform::FileDescriptor out(::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (::ftruncate(out.Get(), off_t(kWhole)) != 0) {
        std::perror(output.c_str());
        std::exit(1);
    }
    // Where each described file lies in the output, by its name's part.
    std::map<std::string, std::uint64_t> placeOf;
    for (int index = 0; index < kParts; ++index) {
        placeOf[PartName(index)] = std::uint64_t(index) * kPart;
        const std::string part = folder + "/" + PartName(index);
        const platform::FileDescriptor in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.IsOpen())
            static_cast<void>(platform::CopyPrefix(in.Get(), out.Get(), off_t(index) * off_t(kPart),
                                                   std::int64_t(PartLength(index)), nullptr));
    }
    // Each file's stretch checked, two threads taking every other file.
    std::vector<std::uint64_t> firstSlice;
    std::uint64_t slices = 0;
    for (const platform::Par2DescribedFile& file : set.files) {
        firstSlice.push_back(slices);
        slices += file.slices.size();
    }
    std::vector<std::uint64_t> missing;
    std::mutex found;
    const auto check = [&](std::size_t from) {
        std::vector<char> piece(std::size_t(4) << 20);
        for (std::size_t f = from; f < set.files.size(); f += 2) {
            const platform::Par2DescribedFile& file = set.files[f];
            platform::Par2FileCheck checking(file, set.sliceSize, platform::Par2SliceCheck::Crc32);
            const std::uint64_t at = placeOf.at(file.name);
            for (std::uint64_t done = 0; done < file.length;) {
                const std::size_t length = std::size_t(std::min<std::uint64_t>(piece.size(), file.length - done));
                if (::pread(out.Get(), piece.data(), length, off_t(at + done)) != ssize_t(length)
                    || !checking.Add(piece.data(), length))
                    std::exit(1);
                done += length;
            }
            const platform::Par2FileVerdict verdict = checking.Finish();
            const std::lock_guard lock(found);
            for (const std::uint64_t slice : verdict.damagedSlices)
                missing.push_back(firstSlice[f] + slice);
        }
        return 0;
    };
    {
        platform::BackgroundTask<int> second([&] { return check(1); });
        check(0);
        second.Get();
    }
    std::sort(missing.begin(), missing.end());
    const double copiedAndChecked = Seconds(start);
    // Slice index → its file's place in the output and its offset there.
    const auto locate = [&](std::uint64_t slice) {
        const std::size_t f =
            std::size_t(std::upper_bound(firstSlice.begin(), firstSlice.end(), slice) - firstSlice.begin() - 1);
        return std::pair{&set.files[f], (slice - firstSlice[f]) * set.sliceSize};
    };
    const platform::Par2SliceReader read = [&](std::uint64_t slice, std::uint64_t offset, unsigned char* into,
                                               std::size_t length) -> Expected<> {
        const auto [file, within] = locate(slice);
        std::fill(into, into + length, 0);
        const std::uint64_t from = within + offset;
        if (from < file->length) {
            const std::size_t there = std::size_t(std::min<std::uint64_t>(length, file->length - from));
            if (::pread(out.Get(), into, there, off_t(placeOf.at(file->name) + from)) != ssize_t(there))
                return platform::Failure{"reading the output", errno};
        }
        return {};
    };
    const platform::Par2SliceWriter write = [&](std::uint64_t slice, std::uint64_t offset, const unsigned char* bytes,
                                                std::size_t length) -> Expected<> {
        const auto [file, within] = locate(slice);
        const std::uint64_t from = within + offset;
        if (from >= file->length)
            return {};
        const std::size_t there = std::size_t(std::min<std::uint64_t>(length, file->length - from));
        if (::pwrite(out.Get(), bytes, there, off_t(placeOf.at(file->name) + from)) != ssize_t(there))
            return platform::Failure{"writing the output", errno};
        return {};
    };
    const Expected<platform::Par2Rebuilt> rebuilt =
        platform::RebuildPar2Slices(set, folder, missing, read, write, kMemory, 2);
    if (!rebuilt || !rebuilt.value().mismatched.empty()) {
        std::fprintf(stderr, "our rebuild failed: %s\n",
                     rebuilt ? "slices mismatched" : std::string(rebuilt.failure().step).c_str());
        std::exit(1);
    }
    const double rebuiltAt = Seconds(start);
    // Every part rebuilt read back and checked whole.
    std::vector<const platform::Par2DescribedFile*> touched;
    for (const std::uint64_t slice : missing)
        if (touched.empty() || touched.back() != locate(slice).first)
            touched.push_back(locate(slice).first);
    for (const platform::Par2DescribedFile* file : touched) {
        platform::Par2FileCheck again(*file, set.sliceSize, platform::Par2SliceCheck::Crc32);
        std::vector<char> piece(std::size_t(4) << 20);
        for (std::uint64_t done = 0; done < file->length;) {
            const std::size_t length = std::size_t(std::min<std::uint64_t>(piece.size(), file->length - done));
            if (::pread(out.Get(), piece.data(), length, off_t(placeOf.at(file->name) + done)) != ssize_t(length)
                || !again.Add(piece.data(), length))
                std::exit(1);
            done += length;
        }
        if (!again.Finish().Intact()) {
            std::fprintf(stderr, "a rebuilt part does not match its MD5\n");
            std::exit(1);
        }
    }
    Timed timed;
    timed.seconds = Seconds(start);
    timed.memoryKiB = PeakKiB() - before;
    timed.right = Md5Of(output) == originalMd5;
    std::printf("  ours: %zu slices of %llu KiB rebuilt; copied and checked %.2f s, rebuilt %.2f s, checked again "
                "%.2f s\n",
                missing.size(), static_cast<unsigned long long>(set.sliceSize >> 10), copiedAndChecked,
                rebuiltAt - copiedAndChecked, timed.seconds - rebuiltAt);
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
