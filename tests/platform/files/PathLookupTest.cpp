/*
 * Holds PathLookup to the answers of plain stat over a small tree of folders, files and links,
 * asked with many spellings of the same names. A PathLookup remembers what it learned, so the
 * tests ask one object repeatedly, both fresh and after many misses have made it list the folders.
 * The second test shows the price of that memory: a file created after the listing stays unseen by
 * that object, while a new one finds it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <vector>

#include "platform/files/PathLookup.h"
#include "tests/support/TempDir.h"

using rennox::platform::FileKey;
using rennox::platform::PathLookup;
using rennox::testing::TempDir;

namespace rennox::platform {

// It stands in FileKey's own namespace because GoogleTest finds it by argument-dependent lookup;
// failures then print device and inode instead of raw bytes.
void PrintTo(const FileKey& file, std::ostream* os) { *os << file.device << ":" << file.inode; }

}  // namespace rennox::platform

namespace {

// Follows links, as stat does, and turns every failure into nullopt, whether the name is missing,
// passes through a file, loops or is too long. Device and inode together identify a file, so two
// spellings match when they reach the same one.
std::optional<FileKey> Stat(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileKey{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

class PathLookupTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "a/sub");
        dir.Write("a/file", "x");
        // Relative link targets are resolved from the folder holding the link, so `a/up` leads
        // back to the top of the tree and `a/up/a/file` is `a/file`.
        std::filesystem::create_directory_symlink("a", dir / "link-to-a");
        std::filesystem::create_symlink("a/file", dir / "link-to-file");
        std::filesystem::create_directory_symlink("..", dir / "a/up");
        std::filesystem::create_symlink("nowhere", dir / "dangling");
        std::filesystem::create_symlink("loop", dir / "loop");
    }

    // Names from the folder as checksum files spell them: through links,
    // "." and ".." steps, doubled and trailing slashes, past files and
    // into what is missing.
    std::vector<std::string> Names() const
    {
        const std::string self = std::filesystem::path(dir.path()).filename();
        std::string tooLong = "a/";
        // With PATH_MAX at 4096 this stops at exactly 4096 characters. Adding "file" spells
        // `a/file` in 4100, which the kernel refuses for its length, so the lookup must find
        // nothing either.
        while (tooLong.size() < PATH_MAX)
            tooLong += "./";
        // Tidying the text alone would get some of these wrong: `a/file/..` would shrink to `a`,
        // yet stat fails because `a/file` is no folder.
        return {"a",
                "a/",
                "a/.",
                "a/file",
                "a/file/",
                "a/file/.",
                "a/file/..",
                "a/file/x",
                "a/./file",
                "a//file",
                "a/../a/file",
                "a/sub/../file",
                "a/sub/../../a/file",
                "a/missing",
                "missing",
                "missing/file",
                "link-to-a/file",
                "link-to-a/../a/file",
                "link-to-a/sub/..",
                "a/up/a/file",
                "a/up/link-to-file",
                "link-to-file",
                "link-to-file/",
                "dangling",
                "dangling/",
                "loop",
                "loop/file",
                "",
                ".",
                "..",
                "../" + self + "/a/file",
                "/",
                dir / "a/file",
                dir / "link-to-a/./sub/../file",
                dir / "missing/file",
                tooLong + "file"};
    }

    const TempDir dir;
};

TEST_F(PathLookupTree, FindsWhatStatFinds)
{
    for (const bool listedFirst : {false, true}) {
        // A new object for each round, so nothing remembered from the first can answer in the
        // second.
        PathLookup lookup;
        // Many names missing from each folder have it listed: then what is
        // found is found through the listings.
        if (listedFirst) {
            for (const std::string folder : {"", "a/", "a/sub/", "link-to-a/", "../", "/"}) {
                for (int missing = 0; missing < 40; ++missing)
                    EXPECT_FALSE(lookup.FileAt(dir.path(), folder + "missing" + std::to_string(missing)));
            }
        }
        // Asking, then from what was remembered.
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::string& name : Names()) {
                // An absolute name stands by itself, and the lookup must likewise disregard the
                // folder it is given with one.
                const std::string path = name.starts_with('/') ? name : dir / name;
                const std::optional<FileKey> expected = Stat(path);
                const std::string what = (listedFirst ? "listed, pass " : "pass ") + std::to_string(pass) + ": " + name;
                EXPECT_EQ(lookup.FileAt(path), expected) << what;
                // The same file is asked for as folder and name, and below with a slash after the
                // folder; neither form may change the answer.
                EXPECT_EQ(lookup.FileAt(dir.path(), name), expected) << what;
                EXPECT_EQ(lookup.FileAt(dir.path() + "/", name), expected) << what;
            }
        }
    }
}

// Once many names were missing from a folder, the kernel is no longer asked
// about names in it: a file made since is not seen.
TEST_F(PathLookupTree, AnswersFromTheListingOfAFolderManyNamesWereMissingFrom)
{
    struct statfs filesystem {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &filesystem), 0);
    if (filesystem.f_type != EXT4_SUPER_MAGIC && filesystem.f_type != BTRFS_SUPER_MAGIC
        && filesystem.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder's filesystem is none whose listing stands in for the kernel";
    PathLookup lookup;
    for (int missing = 0; missing < 40; ++missing)
        EXPECT_FALSE(lookup.FileAt(dir.path(), "a/later" + std::to_string(missing)));
    // This name was never asked for before, so a miss cannot be a remembered answer about it; it
    // can only come from the listing.
    dir.Write("a/later40", "x");
    EXPECT_FALSE(lookup.FileAt(dir.path(), "a/later40"));
    EXPECT_TRUE(lookup.FileAt(dir.path(), "a/file"));
    // A fresh lookup finds the file, which proves that it exists and that the miss above belongs
    // to the older object's memory.
    EXPECT_TRUE(PathLookup().FileAt(dir.path(), "a/later40"));
}

}  // namespace
