#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "platform/FileDescriptor.h"

namespace rennox::testing {

// What chattr sets: FS_APPEND_FL, FS_IMMUTABLE_FL... Turning them on and
// off needs root, and a filesystem that keeps them (ext4, tmpfs, btrfs).
class InodeFlags final {
public:
    // Adds `flags` to the file or folder at `path`; Error() says why not.
    InodeFlags(std::string path, int flags) : path_(std::move(path)), flags_(flags)
    {
        if (!Change(true))
            error_ = "cannot set inode flags on " + path_ + " (" + std::strerror(errno)
                     + "): that needs root and a filesystem that keeps them, such as ext4 or tmpfs";
    }
    // Takes them off again, so that the file can be removed.
    ~InodeFlags()
    {
        if (error_.empty())
            Change(false);
    }
    InodeFlags(const InodeFlags&) = delete;
    InodeFlags& operator=(const InodeFlags&) = delete;

    const std::string& Error() const { return error_; }

private:
    bool Change(bool on) const
    {
        const platform::FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        int flags = 0;
        if (!fd.IsOpen() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? flags | flags_ : flags & ~flags_;
        return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
    }

    std::string path_;
    int flags_;
    std::string error_;
};

}  // namespace rennox::testing
