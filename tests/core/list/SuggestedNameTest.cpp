/*
 * Checks how a source path is split into its folder and what output path is suggested for it. Each
 * row holds a path, the folder expected from SplitForSuggestion and the full path expected from
 * SuggestedOutputPath, and one test body makes both calls. The rows run as separate tests, so a
 * failure points to its own row.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/list/OutputName.h"

using rennox::core::SplitForSuggestion;
using rennox::core::SuggestedOutputPath;

namespace {

struct Example {
    std::string source;
    // The separating slash is dropped, as in "/data", but kept for the root and where it is
    // doubled, as in "/data//". Empty for a bare name.
    std::string directory;
    std::string suggestion;
};

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, SuggestionAndDirectory)
{
    const Example& example = GetParam();
    EXPECT_EQ(SplitForSuggestion(example.source).directory, example.directory);
    EXPECT_EQ(SuggestedOutputPath(example.source), example.suggestion);
}

// The suffix goes before the last dot of the name: archive.tar.gz gives archive.tar_CAT.gz. A dot
// in a folder name does not count, and .profile, with nothing before its dot, gives _CAT.profile.
INSTANTIATE_TEST_SUITE_P(PosixUtf8, Examples,
                         ::testing::Values(Example{"/data/report.txt", "/data", "/data/report_CAT.txt"},
                                           Example{"/data/README", "/data", "/data/README_CAT"},
                                           Example{"/report.txt", "/", "/report_CAT.txt"},
                                           Example{"//server/share/movie.mpg", "//server/share",
                                                   "//server/share/movie_CAT.mpg"},
                                           Example{"/home/my.dir/notes", "/home/my.dir", "/home/my.dir/notes_CAT"},
                                           Example{"/data/archive.tar.gz", "/data", "/data/archive.tar_CAT.gz"},
                                           Example{"/data/.profile", "/data", "/data/_CAT.profile"},
                                           Example{"/作業/予定表.txt", "/作業", "/作業/予定表_CAT.txt"},
                                           // A backslash and a colon are ordinary name characters here.
                                           Example{"/data/a\\b:c.txt", "/data", "/data/a\\b:c_CAT.txt"},
                                           Example{"/data//x.bin", "/data//", "/data//x_CAT.bin"},
                                           // A bare name stays a bare name rather than moving to the root.
                                           Example{"report.txt", "", "report_CAT.txt"},
                                           Example{"/data/\xff\xfe.log", "/data", "/data/\xff\xfe_CAT.log"}));

}  // namespace
