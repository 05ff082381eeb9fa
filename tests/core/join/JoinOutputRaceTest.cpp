// Another program at work on the output's side while a join runs, or a
// filesystem that does not keep what it was given: a file made at the
// output's name, a source cut short, writes acknowledged and dropped. Whatever it does, no
// file is lost and nothing is said that is not on disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tests/core/join/JoinFixture.h"
#include "tests/support/DropFsMount.h"
#include "tests/support/FatMount.h"
#include "tests/support/OpenSslDigest.h"

namespace rennox::testing {
namespace {

using core::kNothingWritten;
using core::kOutputNameTaken;
using core::kOutputNotKept;
using core::kSourceShrank;
using core::kWholeDiffers;
using core::kWholeMatches;

std::vector<std::string> Tail(const std::vector<std::string>& paths, std::size_t from)
{
    return {paths.begin() + std::ptrdiff_t(from), paths.end()};
}

// ---------------------------------------------------------------------------
// A file another program makes at the output's name once the join has begun
// is never replaced: the join stops with nothing written and nothing deleted.

struct Arrival {
    const char* what;
    bool olderOutput;  // a file had the name when the join began
    bool deleting;  // the first source is then moved into place, not copied
};

void PrintTo(const Arrival& a, std::ostream* os) { *os << a.what; }

class FileMadeAtTheOutputsName : public JoinFixture, public ::testing::WithParamInterface<Arrival> {};

TEST_P(FileMadeAtTheOutputsName, StaysAndTheJoinStops)
{
    const Arrival a = GetParam();
    AddSources(3, 200000);
    const std::string out = dir / "joined.bin";
    if (a.olderOutput)
        dir.Write("joined.bin", "the older output, which the join may replace");
    panel.deleteTicked = a.deleting;
    NameOutput(out);
    const std::string theirs = "a download that finished meanwhile";
    // Made aside and renamed in, as downloads and editors save.
    const auto arrive = [&] {
        const std::string made = dir.Write("download.part", theirs);
        ASSERT_EQ(::rename(made.c_str(), out.c_str()), 0);
    };
    if (a.deleting) {
        // Moved, the first source is never read: the file comes as the first
        // step begins.
        OnPosition(1, arrive);
    } else if (const std::string cannot = WhileCopying(paths[0], arrive); !cannot.empty()) {
        GTEST_SKIP() << cannot;
    }

    joiner.Run();

    EXPECT_EQ(ReadFile(out), theirs);
    EXPECT_EQ(sink.messages,
              std::vector<std::string>{std::string(kCreateFailed) + "\n" + kOutputNameTaken + "\n" + out});
    EXPECT_EQ(RowNames(), paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFile(paths[i]), contents[i]) << i;
    EXPECT_TRUE(Strays(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Join, FileMadeAtTheOutputsName,
                         ::testing::Values(Arrival{"NewOutputCopied", false, false},
                                           Arrival{"NewOutputMoved", false, true},
                                           Arrival{"OlderOutputCopied", true, false},
                                           Arrival{"OlderOutputMoved", true, true}),
                         [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------------------
// A source another program cuts short during its copy stops the join, which
// names it, rather than joining it short in silence. Where the sources have
// checksums of their own, the output never takes its name.

struct Shrinking {
    const char* what;
    int step;  // the source cut short, from 0
    bool partChecksums;  // an SFV names every source
};

void PrintTo(const Shrinking& s, std::ostream* os) { *os << s.what; }

class SourceCutShort : public JoinFixture, public ::testing::WithParamInterface<Shrinking> {};

TEST_P(SourceCutShort, StopsTheJoinAndIsNamed)
{
    const Shrinking s = GetParam();
    AddSources(3, std::size_t{8} << 20);
    if (s.partChecksums) {
        std::string sfv;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()), uInt(contents[i].size()));
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(crc));
            sfv += "s" + std::to_string(i) + ".bin " + hex + "\n";
        }
        dir.Write("parts.sfv", sfv);
    }
    const std::string out = dir / "out.bin";
    NameOutput(out);
    const std::string& cut = paths[std::size_t(s.step)];
    if (const std::string cannot = WhileCopying(cut, [&] { ASSERT_EQ(::truncate(cut.c_str(), 3 << 20), 0); });
        !cannot.empty())
        GTEST_SKIP() << cannot;

    joiner.Run();

    const char* first = s.step == 0 ? kCreateFailed : kAppendFailed;
    const int in = s.partChecksums ? 0 : s.step;
    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(first) + "\n" + kSourceShrank + "\n" + cut
                                                      + (s.partChecksums ? std::string("\n") + kNothingWritten : "")});
    EXPECT_EQ(RowNames(), Tail(paths, std::size_t(in)));
    EXPECT_EQ(ReadFile(out), in == 0 ? std::nullopt : std::optional<std::string>(Joined(0, in)));
}

INSTANTIATE_TEST_SUITE_P(Join, SourceCutShort,
                         ::testing::Values(Shrinking{"First", 0, false}, Shrinking{"Second", 1, false},
                                           Shrinking{"SecondWithItsChecksum", 1, true}),
                         [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------------------
// A filesystem that takes writes and keeps nothing of them: FAT through
// fusefat drops what is appended to a file it has renamed. The join stops,
// saying so. Once the file was read meanwhile (to check the whole's
// checksum) fusefat may refuse the appends, or now and then keep them: a
// match is said only where the filesystem gives the whole back.

// The file's bytes as its filesystem gives them, past the pages cached here.
std::string OnDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::string bytes;
    char piece[1 << 16];
    for (ssize_t got; (got = ::read(fd, piece, sizeof piece)) > 0;)
        bytes.append(piece, std::size_t(got));
    ::close(fd);
    return bytes;
}

class JoinOntoFat : public JoinFixture, public ::testing::WithParamInterface<bool> {
protected:
    FatMount fat{64};
};

TEST_P(JoinOntoFat, WhatTheFilesystemDidNotKeepStopsTheJoin)
{
    if (!fat.Mounted())
        GTEST_SKIP() << fat.SkipReason();
    const bool checked = GetParam();
    AddSources(3, std::size_t{4} << 20);
    const std::string out = fat.Point() + "/out.bin";
    const std::string whole = OpenSslSha256(Joined(0, 3));
    if (checked)
        std::ofstream(fat.Point() + "/SHA256SUMS") << whole << "  out.bin\n";
    NameOutput(out);

    joiner.Run();

    ASSERT_FALSE(sink.messages.empty());
    const std::string& told = sink.messages[0];
    const std::string kept = OpenSslSha256(OnDisk(out));
    if (checked) {
        const std::string first = told.substr(0, told.find('\n'));
        EXPECT_TRUE(first == kAppendFailed || first == kWholeMatches) << told;
        EXPECT_EQ(first == kWholeMatches, kept == whole) << told;
        return;
    }
    const std::string dropped = std::string(kAppendFailed) + "\n" + kOutputNotKept + "\n" + out;
    EXPECT_EQ(told.substr(0, dropped.size()), dropped);
    ASSERT_FALSE(panel.endings.empty());
    EXPECT_FALSE(panel.endings.back().first);
    EXPECT_EQ(RowNames(), Tail(paths, 1));
    EXPECT_EQ(kept, OpenSslSha256(contents[0]));
}

INSTANTIATE_TEST_SUITE_P(Join, JoinOntoFat, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithTheWholesChecksum" : "Unchecked"; });

// Media that take writes, keep nothing past a budget and say nothing of it,
// the file growing all the same: the whole's verdict is of what the
// filesystem gives back, not of the pages cached here.
using JoinOnDroppingMedia = JoinFixture;

TEST_F(JoinOnDroppingMedia, TheWholesVerdictIsOfWhatTheFilesystemKept)
{
    constexpr std::size_t kPart = std::size_t{1} << 20;
    DropFsMount fs(std::int64_t(kPart + kPart / 2));
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason();
    AddSources(3, kPart);
    const std::string out = fs.Point() + "/out.bin";
    const std::string sums = fs.Point() + "/SHA256SUMS";
    std::ofstream(fs.Backing() + "/SHA256SUMS") << OpenSslSha256(Joined(0, 3)) << "  out.bin\n";
    NameOutput(out);

    joiner.Run();

    EXPECT_EQ(sink.messages, std::vector<std::string>{std::string(kWholeDiffers) + "\n" + sums});
    EXPECT_NE(OpenSslSha256OfFile(out), OpenSslSha256(Joined(0, 3))) << "the filesystem kept what it was given";
}

}  // namespace
}  // namespace rennox::testing
