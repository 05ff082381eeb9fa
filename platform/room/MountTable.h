#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace rennox::platform {

// The mounts this process sees, as /proc/self/mountinfo lists them when the
// table is made.
class MountTable final {
public:
    struct Mount {
        // The superblock's device: one filesystem, however many mounts and
        // (btrfs) subvolumes show it under other st_dev values.
        std::uint64_t superblock = 0;
        std::string type;  // "ext4", "fuse.fusefat"...
    };

    MountTable();
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    const Mount* Find(std::uint64_t mountId) const;

private:
    std::map<std::uint64_t, Mount> mounts_;
};

// The mount `path` (symlinks followed), or the file open at `fd` when the
// path is empty, is reached through.
std::optional<std::uint64_t> MountIdOf(int fd, const std::string& path);

}  // namespace rennox::platform
