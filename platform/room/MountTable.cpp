/*
 * Ties a path or open file to the filesystem it lies on: MountIdOf gives the id of its mount, and
 * Find looks that id up in the table read at construction. A mount made later is not in the table.
 */
#include "platform/room/MountTable.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace rennox::platform {

MountTable::MountTable()
{
    std::ifstream listed("/proc/self/mountinfo");
    for (std::string line; std::getline(listed, line);) {
        // "36 35 98:0 /root /point options [optional fields] - type source super-options";
        // paths have their blanks escaped, so " - " ends the optional fields.
        std::istringstream fields(line);
        std::uint64_t id = 0;
        std::uint64_t parent = 0;
        unsigned major = 0;
        unsigned minor = 0;
        char colon = 0;
        // A line that does not parse is passed over, and the reading goes on with the next.
        if (!(fields >> id >> parent >> major >> colon >> minor) || colon != ':')
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        // Skips the three characters of " - ", so that the type is the first word left.
        std::istringstream after(line.substr(dash + 3));
        std::string type;
        if (after >> type)
            mounts_[id] = Mount{std::uint64_t(::makedev(major, minor)), type};
    }
}

// The pointer is good for as long as the table lives, since its map is filled only in the
// constructor.
const MountTable::Mount* MountTable::Find(std::uint64_t mountId) const
{
    const auto found = mounts_.find(mountId);
    return found == mounts_.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> MountIdOf(int fd, const std::string& path)
{
    struct statx status {};
    const int flags = AT_STATX_SYNC_AS_STAT | (path.empty() ? AT_EMPTY_PATH : 0);
    // The call can succeed on a kernel that does not report mount ids, so the mask must confirm
    // the field was filled.
    if (::statx(path.empty() ? fd : AT_FDCWD, path.c_str(), flags, STATX_MNT_ID, &status) != 0
        || (status.stx_mask & STATX_MNT_ID) == 0)
        return std::nullopt;
    return status.stx_mnt_id;
}

}  // namespace rennox::platform
