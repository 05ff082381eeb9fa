// How fast sources are hashed, in MB/s, best of three:
//  - CRC32 by zlib and by ISA-L over the same bytes in memory;
//  - reading a file into pieces of 1, 2 and 4 MiB against mapping it with
//    MADV_SEQUENTIAL, each piece into a CRC32, the cheapest digest;
//  - each algorithm, and all at once, through CopyHashing reading a file
//    that is already there;
//  - ReadBack's digest of that file, as a join takes it of its output's
//    bytes for a source written during its copy;
//  - a copy alone, and a copy with CopyHashing trailing it, as a checked
//    join does it.
// Each file measure runs on a file of M MiB in each folder given, from the
// page cache and, where the folder is on a disk, from the disk.
//
//   build/bench/hashing_bench [--mib M] [folder...]
//
// Default: 1024 MiB in /dev/shm and /var/tmp.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <isa-l/crc.h>
#include <linux/magic.h>
#include <zlib.h>

#include "bench/BenchUsage.h"
#include "bench/JoinBenchFiles.h"
#include "platform/checksums/Digester.h"
#include "platform/copy/CopyHashing.h"
#include "platform/copy/FileCopy.h"
#include "platform/copy/ReadBack.h"
#include "platform/files/FileDescriptor.h"

using rennox::platform::ByteSink;
using rennox::platform::CopyHashing;
using rennox::platform::Digester;
using rennox::platform::FileDescriptor;
using rennox::platform::HashAlgorithm;
using rennox::platform::ReadBack;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The order here is the order of the printed rows. The label "all five at once" in MeasureIn
// counts these entries by hand, so it changes with them.
constexpr HashAlgorithm kAll[] = {HashAlgorithm::Crc32, HashAlgorithm::Md5, HashAlgorithm::Sha1, HashAlgorithm::Sha256,
                                  HashAlgorithm::Sha512};

// The best of kRounds in MB/s; `before` runs ahead of each round, untimed.
double Rate(std::size_t bytes, const std::function<void()>& before, const std::function<bool()>& step)
{
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Run ahead of every round, not once: a round leaves the file in the page cache and may
        // leave an output behind, and the next round must not start from that.
        before();
        const auto start = Clock::now();
        // A failed step ends the program, since its short time would otherwise pass for a very
        // good rate.
        if (!step()) {
            std::fprintf(stderr, "a measured step failed\n");
            std::exit(1);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, double(bytes) / 1e6 / seconds);
    }
    return best;
}

// Uses a buffer in memory, so that the two CRC32 figures hold no reading cost and can be set
// against the file rows that follow.
void CompareCrc32(std::size_t mib)
{
    std::vector<char> bytes(mib * kMiB);
    std::vector<char> block(rennox::bench::kBlock);
    for (std::size_t at = 0; at < bytes.size(); at += block.size()) {
        rennox::bench::Fill(block, 0, at);
        std::copy(block.begin(), block.end(), bytes.begin() + std::ptrdiff_t(at));
    }
    uLong zlibCrc = 0;
    std::uint32_t isalCrc = 0;
    const auto nothing = [] {};
    const double zlibRate = Rate(bytes.size(), nothing, [&] {
        // Started afresh in each round; carried over from the round before, the value would be the
        // CRC of the bytes repeated, and the comparison below would depend on the number of
        // rounds.
        zlibCrc = ::crc32(0, nullptr, 0);
        // Each piece is a full MiB without a cap, which holds because the buffer is a whole number
        // of MiB.
        for (std::size_t at = 0; at < bytes.size(); at += kMiB)
            zlibCrc = ::crc32(zlibCrc, reinterpret_cast<const Bytef*>(&bytes[at]), uInt(kMiB));
        return true;
    });
    const double isalRate = Rate(bytes.size(), nothing, [&] {
        isalCrc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += kMiB)
            isalCrc = ::crc32_gzip_refl(isalCrc, reinterpret_cast<const unsigned char*>(&bytes[at]), kMiB);
        return true;
    });
    std::printf("CRC32 of %zu MiB in memory, in 1 MiB pieces\n", mib);
    std::printf("  %-34s %7.0f MB/s\n", ("zlib " ZLIB_VERSION), zlibRate);
    // zlib's uLong may be 64 bits wide, so it is narrowed to the CRC's 32 bits before the two are
    // compared. A mismatch is printed beside the rate and does not stop the run.
    std::printf("  %-34s %7.0f MB/s%s\n", "ISA-L crc32_gzip_refl", isalRate,
                std::uint32_t(zlibCrc) == isalCrc ? "" : "  (disagrees with zlib!)");
}

// Reads and digests in turn on one thread, so its rate is that of both steps together. The buffer
// is allocated within the measured time, as part of what a larger piece costs.
bool ThroughPieces(int fd, std::size_t size, std::size_t piece)
{
    ::posix_fadvise(fd, 0, off_t(size), POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(piece);
    Digester digester(HashAlgorithm::Crc32);
    for (std::size_t at = 0; at < size;) {
        // The offset is passed with each read, so the descriptor's own position plays no part and
        // the rounds can share one descriptor without seeking back.
        const ssize_t got = ::pread(fd, buffer.data(), std::min(piece, size - at), off_t(at));
        // Zero before `size` is reached means that the file is shorter than expected, which fails
        // the step just as a read error does.
        if (got <= 0)
            return false;
        if (!digester.Add(buffer.data(), std::size_t(got)))
            return false;
        // Goes on by what was read, not by the piece: if a read of 4 MiB gives 1 MiB, the next
        // starts 1 MiB further on and nothing is skipped.
        at += std::size_t(got);
    }
    return digester.Finish().has_value();
}

// The counterpart of ThroughPieces without a buffer: the pages are brought in as the digester
// touches them, so the cost of reading falls inside Add.
bool ThroughMapping(int fd, std::size_t size)
{
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    Digester digester(HashAlgorithm::Crc32);
    bool added = true;
    // A failed Add ends the loop instead of returning, so that the mapping is still released
    // below. The pieces are 1 MiB, as in the first of the read rows.
    for (std::size_t at = 0; at < size && added; at += kMiB)
        added = digester.Add(static_cast<const char*>(mapped) + at, std::min(kMiB, size - at));
    ::munmap(mapped, size);
    return added && digester.Finish().has_value();
}

// Times CopyHashing without a copy, by telling its progress at once that the whole file is there.
// One pass serves all the algorithms given.
bool Hashed(int fd, std::size_t size, const std::vector<HashAlgorithm>& algorithms)
{
    // `digesters` owns and `fed` borrows. The digesters are held by pointer so that their
    // addresses stay the same when the vector grows, and they are declared before the hashing so
    // that they are destroyed after it.
    std::vector<std::unique_ptr<Digester>> digesters;
    std::vector<ByteSink*> fed;
    for (HashAlgorithm algorithm : algorithms)
        fed.push_back(digesters.emplace_back(std::make_unique<Digester>(algorithm)).get());
    CopyHashing hashing(std::int64_t(size), fed);
    hashing.Progress().Start(fd, 0);
    // The end is reported straight after the start, so the hashing has no copy to wait for and its
    // own speed is what is measured.
    hashing.Progress().End(std::int64_t(size));
    return hashing.Wait().has_value();
}

bool DigestedBack(int fd, std::size_t size)
{
    ReadBack readBack;
    // Success is all that is looked at; the digest itself is dropped, as there is nothing here to
    // compare it with.
    return readBack.DigestOf(fd, 0, std::int64_t(size)).has_value();
}

// With no algorithms this is the "copy alone" row: the same path with an empty list of digesters,
// so the difference to the other copy rows is the cost of the digests.
bool Copied(int fd, const std::string& output, std::size_t size, const std::vector<HashAlgorithm>& algorithms)
{
    // Read back by the hashing, as a join reads its output.
    const FileDescriptor to(::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    std::vector<std::unique_ptr<Digester>> digesters;
    std::vector<ByteSink*> fed;
    for (HashAlgorithm algorithm : algorithms)
        fed.push_back(digesters.emplace_back(std::make_unique<Digester>(algorithm)).get());
    CopyHashing hashing(std::int64_t(size), fed);
    // The copy reports to the hashing through Progress as it goes, which lets the hashing trail it
    // instead of starting when the copy has ended.
    const auto copied = rennox::platform::CopyPrefix(fd, to.Get(), 0, std::int64_t(size), &hashing.Progress());
    // Wait stands first so that it is called even when the copy failed, and so that the measured
    // time lasts until the hashing is done. A copy that stopped short of `size` counts as failed.
    return hashing.Wait() && copied.error == 0 && copied.bytes == std::int64_t(size);
}

void MeasureIn(const std::string& folder, std::size_t mib)
{
    const std::size_t size = mib * kMiB;
    const std::vector<std::string> made = rennox::bench::MakeSources(folder, 1, size);
    const std::string output = folder + "/hashing-bench-copy.bin";
    // Kept open for all the rows, so opening the file is in none of the rates.
    const FileDescriptor source(::open(made.front().c_str(), O_RDONLY));
    struct statfs where {};
    // If the file system cannot be told, the folder is taken to be on a disk and the second set of
    // rows is measured too.
    const bool inMemory = ::fstatfs(source.Get(), &where) == 0 && where.f_type == TMPFS_MAGIC;
    struct Cache {
        const char* name;
        std::function<void()> before;
    };
    // The output is unlinked ahead of each round, untimed, so that every copy writes a new file
    // and none pays for truncating the last one. The closures refer to `output` and `source`, so
    // both must outlive this list.
    std::vector<Cache> caches{{"page cache", [&] { ::unlink(output.c_str()); }}};
    // On tmpfs the pages are the file, so there is no disk to read from. Elsewhere the sync comes
    // before POSIX_FADV_DONTNEED, because dirty pages are not dropped: without it a newly written
    // source would stay in memory and the "disk" rows would show the cache. A length of 0 reaches
    // to the end of the file.
    if (!inMemory)
        caches.push_back({"disk", [&] {
                              ::unlink(output.c_str());
                              ::sync();
                              ::posix_fadvise(source.Get(), 0, 0, POSIX_FADV_DONTNEED);
                          }});
    // The page cache comes first, while the source just written is still in it; the disk rows then
    // drop it before each round.
    for (const Cache& cache : caches) {
        std::printf("%zu MiB in %s, from the %s\n", mib, folder.c_str(), cache.name);
        for (const std::size_t piece : {1, 2, 4}) {
            const double rate =
                Rate(size, cache.before, [&] { return ThroughPieces(source.Get(), size, piece * kMiB); });
            std::printf("  %-34s %7.0f MB/s\n", ("read, " + std::to_string(piece) + " MiB pieces, CRC32").c_str(),
                        rate);
        }
        std::printf("  %-34s %7.0f MB/s\n", "mapped, MADV_SEQUENTIAL, CRC32",
                    Rate(size, cache.before, [&] { return ThroughMapping(source.Get(), size); }));
        for (HashAlgorithm algorithm : kAll)
            std::printf("  %-34s %7.0f MB/s\n", (std::string("CopyHashing ") + AlgorithmName(algorithm)).c_str(),
                        Rate(size, cache.before, [&] { return Hashed(source.Get(), size, {algorithm}); }));
        const std::vector<HashAlgorithm> all(std::begin(kAll), std::end(kAll));
        std::printf("  %-34s %7.0f MB/s\n", "CopyHashing, all five at once",
                    Rate(size, cache.before, [&] { return Hashed(source.Get(), size, all); }));
        std::printf("  %-34s %7.0f MB/s\n", "ReadBack digest, SHA-256",
                    Rate(size, cache.before, [&] { return DigestedBack(source.Get(), size); }));
        std::printf("  %-34s %7.0f MB/s\n", "copy alone",
                    Rate(size, cache.before, [&] { return Copied(source.Get(), output, size, {}); }));
        for (HashAlgorithm algorithm : {HashAlgorithm::Crc32, HashAlgorithm::Sha256})
            std::printf("  %-34s %7.0f MB/s\n", (std::string("copy with ") + AlgorithmName(algorithm)).c_str(),
                        Rate(size, cache.before, [&] {
                            // The algorithm is named twice, so Copied makes two digesters of it,
                            // where the CopyHashing rows above make one. The two sets of rows
                            // therefore do not differ by the copy alone.
                            return Copied(source.Get(), output, size, {algorithm, algorithm});
                        }));
    }
    ::unlink(output.c_str());
    ::unlink(made.front().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const rennox::bench::BenchUsage usage(
        "usage: hashing_bench [--mib M] [folder...]\n"
        "How fast sources are hashed, in MB/s, best of three: CRC32 by zlib and by ISA-L, reading\n"
        "against mapping, each algorithm through CopyHashing, ReadBack's SHA-256 digest, and a copy\n"
        "with and without CopyHashing.\n"
        "  --mib M      MiB in the file measured (default 1024)\n"
        "  folder...    where the file goes (default /dev/shm and /var/tmp)\n");
    // Ahead of the buffers and files below, so that asking for help costs nothing and leaves
    // nothing behind.
    usage.AnswerHelp(argc, argv);
    std::size_t mib = 1024;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = std::size_t(std::atol(argv[++i]));
        else {
            // A "--mib" with no value after it comes here too and is not taken for a folder's
            // name.
            usage.RefuseIfOption(argv[i]);
            folders.emplace_back(argv[i]);
        }
    }
    if (folders.empty())
        folders = {"/dev/shm", "/var/tmp"};
    std::printf("best of %d; %u processors\n\n", kRounds, std::thread::hardware_concurrency());
    // Capped because this buffer is held in memory: the default of 1024 is measured with 512 MiB,
    // while --mib 100 stays at 100.
    CompareCrc32(std::min<std::size_t>(mib, 512));
    for (const std::string& folder : folders) {
        std::printf("\n");
        MeasureIn(folder, mib);
    }
    return 0;
}
