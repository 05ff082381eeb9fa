#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "platform/files/FileDescriptor.h"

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

// Lets uid `user` read and write the file through an ACL, as
// `setfacl -m u:<user>:rw` does; "" or why not.
inline std::string GrantByAcl(const std::string& path, std::uint32_t user)
{
    const auto entry = [](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        return posix_acl_xattr_entry{htole16(tag), htole16(permissions), htole32(id)};
    };
    constexpr std::uint32_t kNone = std::uint32_t(ACL_UNDEFINED_ID);
    constexpr std::uint16_t kReadWrite = ACL_READ | ACL_WRITE;
    // The kernel wants the entries in this order.
    const struct {
        posix_acl_xattr_header header;
        posix_acl_xattr_entry entries[5];
    } acl{{htole32(POSIX_ACL_XATTR_VERSION)},
          {entry(ACL_USER_OBJ, kReadWrite, kNone), entry(ACL_USER, kReadWrite, user), entry(ACL_GROUP_OBJ, 0, kNone),
           entry(ACL_MASK, kReadWrite, kNone), entry(ACL_OTHER, 0, kNone)}};
    if (::setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0)
        return "cannot set an ACL on " + path + " (" + std::strerror(errno) + ")";
    return {};
}

// Gives the file an extended attribute in the user.* namespace; "" or why
// not.
inline std::string SetUserAttribute(const std::string& path)
{
    if (::setxattr(path.c_str(), "user.rennox-test", "kept", 4, 0) != 0)
        return "cannot set a user extended attribute on " + path + " (" + std::strerror(errno) + ")";
    return {};
}

// The names of the file's extended attributes, ACLs among them, as
// listxattr gives them; empty where the filesystem keeps none.
inline std::string AttributeNames(const std::string& path)
{
    std::string names(4096, '\0');
    const ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
    names.resize(length > 0 ? std::size_t(length) : 0);
    return names;
}

}  // namespace rennox::testing
