#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rennox::platform {

// What tells one state of one file from any other: the file itself (device
// and inode) and its contents as far as the kernel vouches (size, and the
// modification and change times to the nanosecond). The change time counts
// because no program can set it: a writer that puts the modification time
// back still moves it. Within one tick of a coarse clock neither moves, which
// is why a join does not rely on this alone.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool SameFileAs(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(int fd);
// As the file's own filesystem has it now: a network or FUSE filesystem
// otherwise answers from attributes it cached up to a second or more ago,
// blind to what another client changed meanwhile.
std::optional<FileIdentity> FreshIdentityOf(int fd);
// The file `name` in `folder` names, not following a symlink; nothing where
// there is none.
std::optional<FileIdentity> NamedFile(int folder, const std::string& name);
// Follows symlinks; nothing when the path names no file.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// True when both paths name one existing file, however they are spelt
// (symlinks, hard links, "." and ".." steps, doubled slashes).
bool NameSameFile(const std::string& left, const std::string& right);

}  // namespace rennox::platform
