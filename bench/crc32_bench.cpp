// CRC32 by zlib and by ISA-L over the same bytes in memory, fed in pieces
// the size SourceHashing reads, and prints the MB/s of each (best of five)
// and whether they agree.
//
//   build/bench/crc32_bench [--mib M]
//
// Default: 512 MiB.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <isa-l/crc.h>
#include <zlib.h>

#include "bench/JoinBenchFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
// The heading main prints says "1 MiB pieces" as fixed text, so a change here needs one there.
constexpr std::size_t kPiece = std::size_t{1} << 20;

std::uint32_t Zlib(const std::vector<char>& bytes)
{
    // With a null buffer zlib returns the CRC's starting value; each later call takes the result
    // so far and carries on, so the pieces give the CRC of the whole buffer.
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        // The cap keeps the last piece inside the buffer, and kPiece keeps the length well within
        // zlib's 32-bit uInt.
        const auto piece = std::min(kPiece, bytes.size() - at);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(piece));
    }
    return std::uint32_t(crc);
}

std::uint32_t IsaL(const std::vector<char>& bytes)
{
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const auto piece = std::min(kPiece, bytes.size() - at);
        // The same reflected CRC as zlib's, carried from piece to piece in the same way, so the
        // two results can be compared directly.
        crc = ::crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data() + at), piece);
    }
    return crc;
}

// The best of kRounds, in MB/s, and the CRC.
std::pair<double, std::uint32_t> Measure(const std::vector<char>& bytes,
                                         const std::function<std::uint32_t(const std::vector<char>&)>& crc)
{
    double best = 0;
    std::uint32_t value = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        value = crc(bytes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // MB here are 10^6 bytes, not MiB: 512 MiB are 536,870,912 bytes, so a round of 0.1 s
        // counts as about 5,369 MB/s.
        best = std::max(best, double(bytes.size()) / 1e6 / seconds);
    }
    return {best, value};
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t mib = 512;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
            mib = std::size_t(std::atol(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--mib M]\n", argv[0]);
            return 2;
        }
    }
    std::vector<char> bytes(mib << 20);
    std::vector<char> block(rennox::bench::kBlock);
    for (std::size_t at = 0; at < bytes.size(); at += block.size()) {
        // Filled before either measure starts, so both read the same bytes from pages already in
        // memory.
        rennox::bench::Fill(block, 0, at);
        std::copy(block.begin(), block.end(), bytes.begin() + std::ptrdiff_t(at));
    }
    const auto [zlibRate, zlibCrc] = Measure(bytes, Zlib);
    const auto [isalRate, isalCrc] = Measure(bytes, IsaL);
    std::printf("CRC32 of %zu MiB in 1 MiB pieces, best of %d\n", mib, kRounds);
    std::printf("  zlib %s  %8.0f MB/s  %08x\n", ZLIB_VERSION, zlibRate, zlibCrc);
    std::printf("  ISA-L      %8.0f MB/s  %08x\n", isalRate, isalCrc);
    // A disagreement exits with 1 and bad arguments with 2, so a script can tell them apart.
    if (zlibCrc != isalCrc) {
        std::printf("the two disagree\n");
        return 1;
    }
    return 0;
}
