#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace rennox::testing {

// A tmpfs of a given size ("8m", "262144"), mounted on a new folder for one
// test. Needs root; Failure() says why nothing is mounted.
class SmallDisk final {
public:
    SmallDisk(const std::string& where, const std::string& size) : where_(where)
    {
        std::filesystem::create_directory(where_);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            failure_ = std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace rennox::testing
