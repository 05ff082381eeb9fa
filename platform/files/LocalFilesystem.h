#pragma once

namespace rennox::platform {

// Whether only this kernel writes the filesystem the file open at `fd` is on
// (ext4, XFS, btrfs, tmpfs, F2FS): there a lease sees every writer, and the
// page cache holds what the medium was given. On the others (NFS, SMB,
// FUSE and the like) another client writes past a lease, and what the cache
// kept may not be what the filesystem stored.
bool WrittenOnlyHere(int fd);

}  // namespace rennox::platform
