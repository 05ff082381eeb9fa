/*
 * Hands 500 open sources to a ClosingThreads in 20 batches and compares the process's count of
 * open descriptors before and after its lifetime.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sources/ClosingThreads.h"
#include "platform/sources/JoinSource.h"
#include "tests/support/TempDir.h"

using namespace rennox::platform;
using namespace rennox::testing;

namespace {

std::size_t OpenDescriptors()
{
    // The listing needs a descriptor of its own, which is counted in both readings and so cancels
    // out.
    const auto listing = std::filesystem::directory_iterator("/proc/self/fd");
    return std::size_t(std::distance(begin(listing), end(listing)));
}

std::vector<std::unique_ptr<JoinSource>> DeletedSources(const TempDir& dir, const std::string& prefix, int count)
{
    std::vector<std::unique_ptr<JoinSource>> sources;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.Write(prefix + std::to_string(i), std::string(100000, 'x'));
        // Opened before its name is removed: from then on only the open descriptor keeps the
        // file's data on the disk.
        sources.push_back(std::make_unique<JoinSource>(path));
        std::filesystem::remove(path);
    }
    return sources;
}

// Batches come faster than they close; none may be left open or lost.
TEST(ClosingThreads, ClosesEverySourceHandedOverByTheTimeItIsGone)
{
    const TempDir dir;
    const std::size_t before = OpenDescriptors();
    {
        ClosingThreads closing;
        for (int batch = 0; batch < 20; ++batch)
            closing.Close(DeletedSources(dir, "b" + std::to_string(batch) + "-", 25));
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
