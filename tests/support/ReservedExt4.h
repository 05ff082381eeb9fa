#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

#include "tests/support/LoopMount.h"

namespace rennox::testing {

// An ext4 with blocks kept back, which an ordinary user reaches as it does
// `folder`, and its room without and with the reserve. SkipReason() says why
// nothing is mounted, Trouble() what else is wrong with it.
class ReservedExt4 final {
public:
    ReservedExt4(std::vector<std::string> mkfs, const std::string& folder) : ext4_(std::move(mkfs), 64)
    {
        if (!ext4_.Mounted())
            return;
        struct statvfs space {};
        if (::chmod(std::filesystem::path(Point()).parent_path().c_str(), 0755) != 0
            || ::chmod(Point().c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0755) != 0
            || ::statvfs(Point().c_str(), &space) != 0) {
            trouble_ = "cannot open the filesystem to an ordinary user";
            return;
        }
        available_ = std::int64_t(space.f_bavail * space.f_frsize);
        free_ = std::int64_t(space.f_bfree * space.f_frsize);
        if (free_ - available_ <= 2 << 20)
            trouble_ = "no reserve to write into";
    }

    bool Mounted() const { return ext4_.Mounted(); }
    const std::string& SkipReason() const { return ext4_.SkipReason(); }
    const std::string& Trouble() const { return trouble_; }
    std::string Point() const { return ext4_.Point(); }
    std::int64_t Available() const { return available_; }
    std::int64_t Free() const { return free_; }
    // Half way into the reserve leaves the filesystem room for its own
    // blocks that say where the file's are.
    std::int64_t SizeInTheReserve() const { return available_ + (free_ - available_) / 2; }

private:
    LoopMount ext4_;
    std::int64_t available_ = 0;
    std::int64_t free_ = 0;
    std::string trouble_;
};

}  // namespace rennox::testing
