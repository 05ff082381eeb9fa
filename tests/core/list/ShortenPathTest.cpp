#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list/ShortenPath.h"

using rennox::core::ShortenPath;

namespace {

// One pixel per byte keeps the widths easy to reason about.
class BytesAsPixels final : public rennox::core::TextMeasure {
public:
    int TextWidth(std::string_view text) const override { return int(text.size()); }
};

struct Chain {
    std::string path;
    std::vector<std::string> shortenings;  // each form in turn, for ever narrower columns
};

class ShortenPathChain : public ::testing::TestWithParam<Chain> {};

TEST_P(ShortenPathChain, EachNarrowerColumnGivesTheNextForm)
{
    const BytesAsPixels measure;
    const Chain& chain = GetParam();
    EXPECT_EQ(ShortenPath(chain.path, int(chain.path.size()), measure), chain.path);
    for (const std::string& form : chain.shortenings) {
        EXPECT_EQ(ShortenPath(chain.path, int(form.size()), measure), form);
    }
    // Narrower than the bare name: the bare name all the same.
    EXPECT_EQ(ShortenPath(chain.path, 1, measure), chain.shortenings.back());
}

INSTANTIATE_TEST_SUITE_P(Forms, ShortenPathChain,
                         ::testing::Values(Chain{"/home/u/Logs/May/app.log",
                                                 {"/.../u/Logs/May/app.log", "/.../Logs/May/app.log",
                                                  "/.../May/app.log", "/.../app.log", ".../app.log", "app.log"}},
                                           Chain{"/\xff\xfe\xfd\xfc\xfb/name\x80.bin",
                                                 {"/.../name\x80.bin", ".../name\x80.bin", "name\x80.bin"}}));

TEST(ShortenPath, WidthBetweenFormsTakesTheLongestThatFits)
{
    const BytesAsPixels measure;
    // 16 pixels: "/.../May/app.log" (16) fits, the longer form (17+) does not.
    EXPECT_EQ(ShortenPath("/home/u/Logs/May/app.log", 17, measure), "/.../May/app.log");
}

TEST(ShortenPath, FileInTheRootGoesStraightToItsName)
{
    const BytesAsPixels measure;
    EXPECT_EQ(ShortenPath("/app.log", 7, measure), "app.log");
}

}  // namespace
