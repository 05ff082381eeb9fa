/*
 * Runs small joins on real files and checks what ends up on disk when the output path is very
 * long, when names move during the join, and when the user may not write. The first source goes in
 * with Replace and later ones with BeginAppend and Append, with a Commit after each; a callback
 * before each source is where tests rename things. The permission cases prepare files under the
 * test's own user, try Replace as the ordinary user, then compare the output and its folder with
 * what was noted beforehand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output/JoinOutput.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

std::size_t FilesIn(const std::string& folder)
{
    // The empty braces become a default-constructed directory_iterator, which is the end iterator.
    // Subfolders count too, so a leftover under any name shows up in the total.
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Joins `sources` into `out`, each committed as a join that deletes them
// would; false at the first step that fails.
bool JoinAll(
    JoinOutput& output, const std::vector<std::string>& sources,
    const std::function<void(std::size_t)>& beforeStep = [](std::size_t) {})
{
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Runs before the source is opened and after the previous one is committed, so at step 1
        // the output already holds the first source in full.
        beforeStep(i);
        JoinSource source(sources[i]);
        const bool copied = i == 0 ? bool(output.Replace(source)) : output.BeginAppend() && output.Append(source);
        if (!source.IsOpen() || !copied || !output.Commit(true))
            return false;
    }
    return true;
}

// The sources differ in digit and length, so a comparison of the joined bytes shows a wrong order
// as well as a missing part. The folder is declared first because both files are written into it
// during construction.
class OutputPlace : public ::testing::Test {
public:
    const TempDir dir;
    const std::string first = dir.Write("first", std::string(3000, '1'));
    const std::string second = dir.Write("second", std::string(2000, '2'));
};

// Long enough that nothing can be added to it: a name made up by adding to
// the folder's path would not fit.
TEST_F(OutputPlace, TakesAnOutputPathOfAlmostPATH_MAXBytes)
{
    const std::string out = LongestPath(dir);
    const std::string folder = std::filesystem::path(out).parent_path();
    // PATH_MAX counts the terminating null, so one less is the longest string a path can be.
    ASSERT_EQ(out.size(), std::size_t(PATH_MAX - 1));
    JoinOutput output(out);

    ASSERT_TRUE(JoinAll(output, {first, second}));

    EXPECT_EQ(ReadAll(out), ReadAll(first) + ReadAll(second));
    EXPECT_EQ(FilesIn(folder), 1u);
}

TEST_F(OutputPlace, FollowsItsFolderRenamedBetweenTwoSources)
{
    std::filesystem::create_directory(dir / "before");
    JoinOutput output(dir / "before/out");

    // The output was given a path under "before", which is gone by the time the second source is
    // added, so the append has to reach the file in the renamed folder.
    ASSERT_TRUE(JoinAll(output, {first, second}, [&](std::size_t step) {
        if (step == 1)
            std::filesystem::rename(dir / "before", dir / "after");
    }));

    EXPECT_EQ(ReadAll(dir / "after/out"), ReadAll(first) + ReadAll(second));
    EXPECT_EQ(FilesIn(dir / "after"), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "before"));
}

TEST_F(OutputPlace, StopsWhenItsNameNoLongerNamesIt)
{
    JoinOutput output(dir / "out");

    EXPECT_FALSE(JoinAll(output, {first, second}, [&](std::size_t step) {
        if (step == 1)
            std::filesystem::rename(dir / "out", dir / "moved");
    }));

    // The 3000 bytes committed before the rename survive under the new name, and nothing of the
    // second source follows them.
    EXPECT_EQ(ReadAll(dir / "moved"), ReadAll(first));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(OutputPlace, TakesTheBytesASourceHadWhenItsTurnCame)
{
    JoinOutput output(dir / "out");
    JoinSource source(first);
    // The temporary stream closes at the end of this statement, so the 21 extra bytes are in the
    // file before Replace runs. The source was opened at 3000 bytes, and that length is what gets
    // copied.
    std::ofstream(first, std::ios::app) << "appended while copied";

    ASSERT_TRUE(output.Replace(source));
    EXPECT_EQ(output.LastCopied(), 3000);
    ASSERT_TRUE(output.Commit(true));

    EXPECT_EQ(ReadAll(dir / "out"), std::string(3000, '1'));
    // The file now holds 3021 bytes against the 3000 copied; deleting it would lose the 21 that
    // are in no output.
    EXPECT_EQ(source.RemoveIfUnchanged(output.LastCopied()), JoinSource::Removal::Changed);
    EXPECT_EQ(ReadAll(first), std::string(3000, '1') + "appended while copied");
}

// ---------------------------------------------------------------------------
// What an ordinary user may not write stays exactly as it was.

struct Forbidden {
    const char* what;
    // Makes the output's folder and, if any, the output; returns the output.
    std::function<std::string(const TempDir& dir)> prepare;
};

// GoogleTest finds this through the argument's namespace and prints the text for a parameter
// instead of its raw bytes.
void PrintTo(const Forbidden& forbidden, std::ostream* os) { *os << forbidden.what; }

class ForbiddenOutput : public OutputPlace, public ::testing::WithParamInterface<Forbidden> {};

TEST_P(ForbiddenOutput, IsRefusedAndLeftAlone)
{
    if (const std::string reason = CannotBecomeNobody(); !reason.empty())
        GTEST_SKIP() << reason;
    // The ordinary user must be able to pass through this folder; otherwise the refusal would come
    // from here and not from the permissions the case sets up.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string out = GetParam().prepare(dir);
    const std::string folder = std::filesystem::path(out).parent_path();
    struct stat before {};
    const bool existed = ::stat(out.c_str(), &before) == 0;
    const std::string bytes = ReadAll(out);
    const std::size_t files = FilesIn(folder);

    EXPECT_TRUE(RunAsNobody([&] {
        JoinOutput output(out);
        JoinSource source(first);
        // Without this check, a source the user cannot read could pass for a refused output.
        ASSERT_TRUE(source.IsOpen());
        EXPECT_FALSE(output.Replace(source));
    }));

    struct stat after {};
    EXPECT_EQ(::stat(out.c_str(), &after) == 0, existed);
    if (existed) {
        // A new file renamed over the old one would have another inode, even with the same bytes
        // and mode.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ReadAll(out), bytes);
    }
    // Catches a temporary file left behind: the count stays 0 where there was no output and 1
    // where there was.
    EXPECT_EQ(FilesIn(folder), files);
}

// A folder of the user's, or of root's where the user may not write.
std::string Folder(const TempDir& dir, const char* name, bool users)
{
    const std::string folder = dir / name;
    std::filesystem::create_directory(folder);
    // Without the chown the folder stays with the user running the test. A failed one throws,
    // since the case would otherwise test different permissions from those it names.
    if (users && ::chown(folder.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("chown failed");
    return folder;
}

// A file of the user's with the given mode.
std::string UsersFile(const std::string& path, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << "an older output";
    // The mode is set explicitly, so the umask has no say in it.
    if (::chown(path.c_str(), kNobody, kNogroup) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chown or chmod failed");
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Platform, ForbiddenOutput,
    ::testing::Values(Forbidden{"read-only output in the user's folder",
                                [](const TempDir& d) { return UsersFile(Folder(d, "mine", true) + "/out", 0444); }},
                      Forbidden{"root's output in the user's folder",
                                [](const TempDir& d) {
                                    // Owning the folder lets the user remove or replace any name
                                    // in it, so the refusal has to come from the permissions of
                                    // the output itself.
                                    const std::string out = Folder(d, "mine", true) + "/out";
                                    std::ofstream(out) << "root's";
                                    return out;
                                }},
                      Forbidden{"new output in a folder the user may not write",
                                [](const TempDir& d) { return Folder(d, "roots", false) + "/out"; }},
                      Forbidden{"the user's writable output in a folder the user may not write",
                                [](const TempDir& d) { return UsersFile(Folder(d, "roots", false) + "/out", 0644); }},
                      Forbidden{"the user's read-only folder", [](const TempDir& d) {
                                    // The output is writable, but mode 0555 keeps even the
                                    // folder's owner from adding or renaming names in it.
                                    const std::string folder = Folder(d, "mine", true);
                                    const std::string out = UsersFile(folder + "/out", 0644);
                                    ::chmod(folder.c_str(), 0555);
                                    return out;
                                }}));

}  // namespace
