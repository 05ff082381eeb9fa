#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/par2/Par2Field.h"
#include "platform/par2/Par2FileCheck.h"
#include "platform/par2/Par2Files.h"
#include "platform/par2/Par2Rebuild.h"
#include "platform/par2/Par2Sets.h"
#include "tests/platform/par2/Par2PacketBuilder.h"
#include "tests/support/Par2Tool.h"
#include "tests/support/TempDir.h"

namespace rennox::platform {
namespace {

using testing::Par2Installed;
using testing::RunIn;
using testing::TempDir;

std::optional<std::string> Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Overwrite(const std::string& path, std::uint64_t at, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(at));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

std::uint64_t Little64At(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

std::string RandomBytes(std::size_t length, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

// A folder of files and the PAR 2.0 set par2 made of them, then damaged:
// the slices found damaged are rebuilt from the files as they are and the
// recovery data, and must be the files' bytes from before.
class Rebuild final {
public:
    Rebuild(const TempDir& dir, std::vector<std::string> names) : dir_(dir), names_(std::move(names)) {}

    // The set as read from the folder, and the slices its files' bytes now
    // fail, by their index in the set's order.
    void Examine()
    {
        const Par2Sets sets = GroupPar2Sets(ReadPar2FilesIn(dir_.path(), 64, std::uint64_t(1) << 30));
        ASSERT_EQ(sets.usable.size(), 1u);
        set_ = sets.usable[0];
        std::uint64_t first = 0;
        missing_.clear();
        files_.clear();
        for (const Par2DescribedFile& file : set_.files) {
            const std::optional<std::string> bytes = Contents(dir_ / file.name);
            Par2FileCheck check(file, set_.sliceSize);
            if (bytes)
                ASSERT_TRUE(check.Add(bytes->data(), bytes->size()));
            for (const std::uint64_t slice : check.Finish().damagedSlices)
                missing_.push_back(first + slice);
            files_.push_back({first, bytes.value_or(std::string())});
            first += file.slices.size();
        }
    }
    const std::vector<std::uint64_t>& Missing() const { return missing_; }

    Expected<Par2Rebuilt> Run(unsigned threads = 2, std::size_t memory = std::size_t(64) << 20)
    {
        rebuilt_.clear();
        const Par2SliceReader read = [&](std::uint64_t slice, std::uint64_t offset, unsigned char* into,
                                         std::size_t length) -> Expected<> {
            const auto [file, bytes] = Locate(slice);
            const std::uint64_t at = (slice - file) * set_.sliceSize + offset;
            std::fill(into, into + length, 0);
            if (at < bytes.size())
                std::copy_n(bytes.data() + at, std::min<std::uint64_t>(length, bytes.size() - at), into);
            return {};
        };
        const Par2SliceWriter write = [&](std::uint64_t slice, std::uint64_t offset, const unsigned char* bytes,
                                          std::size_t length) -> Expected<> {
            const std::lock_guard lock(mutex_);
            std::string& whole = rebuilt_[slice];
            EXPECT_EQ(whole.size(), offset);
            whole.append(reinterpret_cast<const char*>(bytes), length);
            return {};
        };
        return RebuildPar2Slices(set_, dir_.path(), missing_, read, write, memory, threads);
    }

    // What the rebuilt slice `slice` should be: the original file's bytes,
    // zeros past its end.
    std::string Original(std::uint64_t slice, const std::map<std::string, std::string>& originals) const
    {
        std::uint64_t first = 0;
        for (const Par2DescribedFile& file : set_.files) {
            if (slice < first + file.slices.size()) {
                std::string bytes = originals.at(file.name).substr((slice - first) * set_.sliceSize, set_.sliceSize);
                bytes.resize(set_.sliceSize, '\0');
                return bytes;
            }
            first += file.slices.size();
        }
        return {};
    }
    const std::map<std::uint64_t, std::string>& Rebuilt() const { return rebuilt_; }

private:
    std::pair<std::uint64_t, const std::string&> Locate(std::uint64_t slice) const
    {
        std::size_t file = 0;
        while (file + 1 < files_.size() && files_[file + 1].first <= slice)
            ++file;
        return {files_[file].first, files_[file].second};
    }

    const TempDir& dir_;
    std::vector<std::string> names_;
    Par2Set set_;
    std::vector<std::uint64_t> missing_;
    std::vector<std::pair<std::uint64_t, std::string>> files_;  // first slice, bytes
    std::mutex mutex_;
    std::map<std::uint64_t, std::string> rebuilt_;
};

constexpr std::uint64_t kSlice = 16384;

// Each case damages a fresh set of four files, 55 slices and ten recovery
// slices over five volumes; the slices rebuilt are the originals, on one
// thread or two, in strips of any size the memory allows.
TEST(Par2Rebuild, DamagedAndMissingSlicesComeBackAsTheyWere)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        std::size_t missing;
    };
    const Case cases[] = {
        {"one byte changed", [](const TempDir& dir) { Overwrite(dir / "a.001", 40000, "x"); }, 1},
        {"a slice zeroed", [](const TempDir& dir) { Overwrite(dir / "a.003", 3 * kSlice, std::string(kSlice, '\0')); },
         1},
        {"the last, part-filled slice changed", [](const TempDir& dir) { Overwrite(dir / "a.004", 100122, "y"); }, 1},
        {"a file missing", [](const TempDir& dir) { std::filesystem::remove(dir / "a.004"); }, 7},
        {"as many damaged as there are recovery slices",
         [](const TempDir& dir) {
             std::filesystem::remove(dir / "a.004");
             Overwrite(dir / "a.001", 0, "z");
             Overwrite(dir / "a.002", 5 * kSlice, "z");
             Overwrite(dir / "a.003", 2 * kSlice + 7, "z");
         },
         10},
    };
    const std::vector<std::string> names{"a.001", "a.002", "a.003", "a.004"};
    const std::size_t lengths[] = {300000, 13 * kSlice, 250000, 100123};
    for (const Case& c : cases) {
        for (const auto& [threads, memory] :
             {std::pair<unsigned, std::size_t>{1, std::size_t(64) << 20}, std::pair<unsigned, std::size_t>{2, 4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            const TempDir dir;
            std::map<std::string, std::string> originals;
            for (std::size_t i = 0; i < names.size(); ++i) {
                originals[names[i]] = RandomBytes(lengths[i], i + 1);
                dir.Write(names[i], originals[names[i]]);
            }
            ASSERT_EQ(RunIn(dir.path(), "par2 create -q -q -s16384 -c10 -n5 a.par2 a.001 a.002 a.003 a.004").exitCode,
                      0);
            c.damage(dir);
            Rebuild rebuild(dir, names);
            rebuild.Examine();
            ASSERT_EQ(rebuild.Missing().size(), c.missing);
            const Expected<Par2Rebuilt> rebuilt = rebuild.Run(threads, memory);
            ASSERT_TRUE(rebuilt) << rebuilt.failure().step;
            EXPECT_EQ(rebuilt.value().mismatched, std::vector<std::uint64_t>{});
            ASSERT_EQ(rebuild.Rebuilt().size(), c.missing);
            for (const auto& [slice, bytes] : rebuild.Rebuilt())
                EXPECT_TRUE(bytes == rebuild.Original(slice, originals)) << "slice " << slice;
        }
    }
}

// Recovery data that is not what the set was made with. A recovery packet
// whose digest shows the damage is passed over for another, or leaves too
// few to rebuild with; one made to look whole, its digest written anew over
// its altered data, rebuilds bytes that fail their slice's checksums, which
// is said rather than taken for the original.
TEST(Par2Rebuild, WrongRecoveryDataIsPassedOverOrCaught)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    for (const bool digestRewritten : {false, true}) {
        for (const int recoverySlices : {2, 1}) {
            SCOPED_TRACE(std::string(digestRewritten ? "digest rewritten" : "digest left") + ", "
                         + std::to_string(recoverySlices) + " recovery slices");
            const TempDir dir;
            const std::string original = RandomBytes(200000, 9);
            dir.Write("f.bin", original);
            ASSERT_EQ(
                RunIn(dir.path(), "par2 create -q -q -s16384 -n1 -c" + std::to_string(recoverySlices) + " f.par2 f.bin")
                    .exitCode,
                0);
            std::string volume;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().filename().string().find(".vol") != std::string::npos)
                    volume = entry.path().string();
            ASSERT_FALSE(volume.empty());
            // The first recovery packet of the volume: its data altered.
            std::string bytes = *Contents(volume);
            ASSERT_TRUE(testing::AlterRecoveryData(bytes, digestRewritten));
            std::ofstream(volume, std::ios::binary | std::ios::trunc) << bytes;
            Overwrite(dir / "f.bin", 5000, "d");

            Rebuild rebuild(dir, {"f.bin"});
            rebuild.Examine();
            ASSERT_EQ(rebuild.Missing(), std::vector<std::uint64_t>{0});
            const Expected<Par2Rebuilt> rebuilt = rebuild.Run();
            const std::map<std::string, std::string> originals{{"f.bin", original}};
            if (digestRewritten && recoverySlices == 1) {
                ASSERT_TRUE(rebuilt);
                EXPECT_EQ(rebuilt.value().mismatched, std::vector<std::uint64_t>{0});
            } else if (recoverySlices == 1) {
                EXPECT_FALSE(rebuilt);
            } else if (digestRewritten) {
                // The altered packet is the first, and chosen.
                ASSERT_TRUE(rebuilt);
                EXPECT_EQ(rebuilt.value().mismatched, std::vector<std::uint64_t>{0});
            } else {
                ASSERT_TRUE(rebuilt) << rebuilt.failure().step;
                EXPECT_EQ(rebuilt.value().mismatched, std::vector<std::uint64_t>{});
                EXPECT_TRUE(rebuild.Rebuilt().at(0) == rebuild.Original(0, originals));
            }
        }
    }
}

// The format's constants are powers of two of full order, yet two of them
// can differ by a factor whose order is 15: the slices of constants 2^4 and
// 2^4373 (4373 - 4 = 17 × 257), missing together, make a singular system
// with recovery slices whose exponents differ by 15. With only those two,
// nothing rebuilds them, whatever par2's count says; given a third, the
// choice passes over the one that makes it singular.
TEST(Par2Rebuild, ASingularChoiceIsPassedOverForAnother)
{
    if (!Par2Installed())
        GTEST_SKIP() << "par2 is not installed (Debian package par2)";
    // The slices' indexes are the places of n = 4 and n = 4373 among the
    // exponents the format uses.
    std::vector<std::uint32_t> used;
    for (std::uint32_t n = 1; n <= 4373; ++n)
        if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0)
            used.push_back(n);
    ASSERT_EQ(used.back(), 4373u);
    const std::uint64_t first = std::uint64_t(std::find(used.begin(), used.end(), 4u) - used.begin());
    const std::uint64_t second = used.size() - 1;
    // 4-byte slices, enough of them.
    const std::string original = RandomBytes(std::size_t(second + 10) * 4, 3);
    for (const bool third : {false, true}) {
        SCOPED_TRACE(third ? "exponents 0, 1 and 15" : "exponents 0 and 15");
        const TempDir dir;
        dir.Write("s.bin", original);
        for (const int exponent : third ? std::vector<int>{0, 15, 1} : std::vector<int>{0, 15})
            ASSERT_EQ(RunIn(dir.path(), "par2 create -q -q -s4 -n1 -c1 -f" + std::to_string(exponent) + " e"
                                            + std::to_string(exponent) + ".par2 s.bin")
                          .exitCode,
                      0);
        Overwrite(dir / "s.bin", first * 4, "\x01");
        Overwrite(dir / "s.bin", second * 4 + 2, "\x02");
        Rebuild rebuild(dir, {"s.bin"});
        rebuild.Examine();
        ASSERT_EQ(rebuild.Missing(), (std::vector<std::uint64_t>{first, second}));
        const Expected<Par2Rebuilt> rebuilt = rebuild.Run();
        if (!third) {
            EXPECT_FALSE(rebuilt);
            continue;
        }
        ASSERT_TRUE(rebuilt) << rebuilt.failure().step;
        EXPECT_EQ(rebuilt.value().mismatched, std::vector<std::uint64_t>{});
        const std::map<std::string, std::string> originals{{"s.bin", original}};
        for (const auto& [slice, bytes] : rebuild.Rebuilt())
            EXPECT_TRUE(bytes == rebuild.Original(slice, originals)) << slice;
    }
}

// The field is the format's: the recovery slice par2 makes of one input
// slice with exponent 1 is that slice times its constant, 2.
TEST(Par2Rebuild, TheFieldIsTheFormats)
{
    const Par2Field field;
    const std::vector<std::uint16_t> constants = Par2InputConstants(field, kPar2MostInputSlices + 5);
    ASSERT_EQ(constants.size(), kPar2MostInputSlices);
    EXPECT_EQ(constants[0], 2);
    EXPECT_EQ(constants[1], 4);
    EXPECT_EQ(constants[2], 16);
    // 2^16 reduced by 0x1100B.
    EXPECT_EQ(field.Multiply(0x8000, 2), 0x100B);
    EXPECT_EQ(field.Multiply(field.Inverse(0x1234), 0x1234), 1);
    EXPECT_EQ(field.Power(2, 65535), 1);
    std::vector<std::uint16_t> region{1, 0x8000, 0x00ff};
    std::vector<std::uint16_t> sum{0, 0, 0};
    field.MultiplyAdd(region.data(), sum.data(), 2, 6);
    EXPECT_EQ(sum, (std::vector<std::uint16_t>{2, 0x100B, 0x01fe}));
}

}  // namespace
}  // namespace rennox::platform
