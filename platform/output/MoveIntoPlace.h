#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileIdentity.h"
#include "platform/sources/WriteWatch.h"

namespace rennox::platform {

enum class MoveOutcome {
    Moved,
    // Nothing about the source changed: its mode, its change time and the
    // read lease its watch holds are as they were.
    Refused,
    // The lease was given up and the mode changed before the rename failed;
    // the mode is put back, but nothing vouches any longer that nobody wrote
    // the source since it was opened.
    FailedAfterTouching,
    // As FailedAfterTouching, because another file than `replaceable` had
    // the output's name, which it keeps.
    NameTaken,
};

struct MoveResult {
    MoveOutcome outcome = MoveOutcome::Refused;
    // When Moved: the output, open for reading only, and a watch on it that
    // has seen every writer since before the source's own watch let go.
    FileDescriptor output;
    std::unique_ptr<WriteWatch> watch;
};

// The first source of a join that deletes its sources may simply become
// the output: renamed, its bytes never move. That is allowed only where
// the result is the file a copy would have made, nothing is lost or given
// away, and the rename cannot be refused once begun: one mount for the
// source and the output's folder (rename will not cross mounts, even two of
// one filesystem), a regular file named by that very name (no symlink) with
// no other link, the user's own and writable by the user, owned by the group
// a new file there would get, without an ACL or any extended attribute (a
// copy has none), a folder without a default ACL (which a new file would
// inherit), an output that is not the source and, where it exists, a
// regular file. Both folders must let the user take names out and put them
// in, and neither they, the source nor an older output may be append-only
// or immutable. Nobody else may have the source open.
//
// `source` is the source open for reading, its watch holding a read lease
// on it; `opened` the file as it was when its copy would have begun;
// `folder` is the output's folder, `name` the output's name in it. When
// Moved, the source is renamed onto the output, replacing `replaceable`, the
// older output that had the name when the join began (where there was
// one), but no other file, with the mode a copy would have had (the older
// output's, or that of a new file of the user's).
MoveResult MoveIntoPlace(int source, const std::string& sourcePath, const FileIdentity& opened, int folder,
                         const std::string& name, const std::optional<FileIdentity>& replaceable);

}  // namespace rennox::platform
