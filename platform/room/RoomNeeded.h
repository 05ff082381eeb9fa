#pragma once

#include <cstdint>
#include <vector>

namespace rennox::platform {

// One row of a join as the room check sees it.
struct RowForRoom {
    std::int64_t size = 0;
    // The same superblock as the output's folder: its copy may share
    // extents, and its deletion frees room there.
    bool outputFilesystem = false;
    // The very mount of the output's folder: only there may a first source
    // become the output by a rename.
    bool outputMount = false;
    // No later row names the same file: the file goes after this row.
    bool lastRowOfFile = true;
};

// How the output's filesystem may treat the join.
struct RoomTerms {
    bool deleting = false;
    // Copies within the filesystem may share extents (or nobody here can
    // tell that they do not).
    bool sharing = false;
};

// The least room the join takes on the output's filesystem at its fullest,
// whatever the filesystem and the deletion do: a join that has less free
// can never finish. Every row is assumed to cost as little as it possibly
// can: a source within a sharing filesystem is cloned, a first source that
// is to go and is on the output's mount is renamed into place, and a
// deleted source's room comes back the moment its copy has ended (the
// earliest DeletionGroup lets a source go; its bounds make no promise of
// later, since a group may end with any source once its time is up).
std::int64_t LeastRoomNeeded(const std::vector<RowForRoom>& rows, const RoomTerms& terms);

// Bytes at the start of the output that a join may have without writing
// them: the first source's, when it may be renamed into place.
std::int64_t MayStayUnwritten(const std::vector<RowForRoom>& rows, const RoomTerms& terms);

}  // namespace rennox::platform
