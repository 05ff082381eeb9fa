#pragma once

#include <optional>
#include <string>

#include "platform/files/FileIdentity.h"

namespace rennox::platform {

enum class RenameOutcome {
    Renamed,
    // Another file than the one that may be replaced has the name; it stays
    // as it is, and so does the file to be renamed.
    NameTaken,
    // errno says why.
    Failed,
};

// Renames `from` in `fromFolder` to `to` in `toFolder`, replacing only the
// file `replaceable` (nothing at all where it is empty): a file another
// program put at `to` since it was looked at is never lost. Where the
// filesystem can exchange two names in one step the replaced file is known
// for certain; elsewhere it is looked at just before the rename, a gap of a
// moment that such filesystems leave no way to close.
RenameOutcome RenameReplacingOnly(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                                  const std::optional<FileIdentity>& replaceable);

// Renames `from` in `fromFolder` to `to` in `toFolder` unless something has
// that name (then false with EEXIST); where the filesystem cannot rename so,
// a link and an unlink do the same.
bool RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to);

}  // namespace rennox::platform
