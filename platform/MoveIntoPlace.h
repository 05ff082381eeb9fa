#pragma once

#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FileIdentity.h"

namespace rennox::platform {

// The first source of a join that deletes its sources may simply become
// the output: renamed, its bytes never move. That is allowed only where
// the result is the file a copy would have made, and nothing is lost or
// given away: the same filesystem as the output's folder, a regular file
// named by that very name (no symlink) with no other link, the user's own
// and writable by the user, owned by the group a new file there would get,
// a folder without a default ACL (which a new file would inherit), an
// output that is not the source and, where it exists, a regular file.
//
// `source` is the source open for reading, `opened` the file as it was when
// its copy would have begun; `folder` is the output's folder, `name` the
// output's name in it. On success the source is renamed onto the output,
// replacing an older one, with the mode a copy would have had (the older
// output's, or that of a new file of the user's), and the descriptor
// returned is open for reading and writing. Otherwise nothing has changed and the
// descriptor is closed.
FileDescriptor MoveIntoPlace(int source, const std::string& sourcePath, const FileIdentity& opened, int folder,
                             const std::string& name);

}  // namespace rennox::platform
