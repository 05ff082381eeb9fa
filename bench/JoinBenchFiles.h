#pragma once

// Sources for the join benchmarks, checking their outputs, and the median.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchUsage.h"

namespace rennox::bench {

constexpr std::size_t kBlock = std::size_t{1} << 20;

// Source `index`'s bytes: distinct for every source and offset, so that a
// misplaced piece shows.
inline void Fill(std::vector<char>& block, int index, std::size_t offset)
{
    std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ (std::uint64_t(index) << 32) ^ offset;
    for (std::size_t k = 0; k + 8 <= block.size(); k += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&block[k], &state, 8);
    }
}

// `count` files of `bytes` each in the folder, named by `nameFormat` with
// their number from 1, on disk before it returns so that no timed join pays
// for their write-back.
inline std::vector<std::string> MakeSources(const std::string& folder, int count, std::size_t bytes,
                                            const char* nameFormat = "part%05d.bin")
{
    std::vector<std::string> paths;
    std::vector<char> block(std::min(kBlock, bytes));
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, nameFormat, i + 1);
        paths.push_back(folder + "/" + name);
        std::ofstream out(paths.back(), std::ios::binary);
        for (std::size_t at = 0; at < bytes; at += block.size()) {
            Fill(block, i, at);
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    ::sync();
    return paths;
}

// The output is the sources MakeSources made, in order, and nothing else.
inline bool HoldsTheSources(const std::string& output, int count, std::size_t bytes)
{
    std::ifstream in(output, std::ios::binary);
    std::vector<char> expected(std::min(kBlock, bytes));
    std::vector<char> got(expected.size());
    for (int i = 0; i < count; ++i) {
        for (std::size_t at = 0; at < bytes; at += expected.size()) {
            Fill(expected, i, at);
            if (!in.read(got.data(), std::streamsize(got.size())) || got != expected)
                return false;
        }
    }
    return in.get() == std::char_traits<char>::eof();
}

// What a window join benchmark is told: [--rounds N] [--count N] [--mib N]
// [folder...], with /dev/shm (tmpfs) and /var/tmp (the disk) for no folder.
struct JoinBenchOptions {
    int rounds = 1;
    int count = 8;
    std::size_t mib = 256;
    std::vector<std::string> folders;
};

inline JoinBenchOptions ReadJoinBenchOptions(int argc, char* argv[], int rounds, int mostCount, const BenchUsage& usage)
{
    JoinBenchOptions options;
    options.rounds = rounds;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--count" && i + 1 < argc)
            options.count = std::clamp(std::atoi(argv[++i]), 1, mostCount);
        else if (argument == "--mib" && i + 1 < argc)
            options.mib = std::size_t(std::max(1, std::atoi(argv[++i])));
        else {
            usage.RefuseIfOption(argument);
            options.folders.push_back(argument);
        }
    }
    if (options.folders.empty())
        options.folders = {"/dev/shm", "/var/tmp"};
    return options;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace rennox::bench
