#pragma once

namespace rennox::platform {

// An output under construction that has to have a name in its folder
// (where the filesystem makes no file without one, or for the moment its
// commit takes) is named `.rennox-<16 hex digits>.tmp` and carries an
// exclusive flock for as long as its join has it open. The lock tells a
// running join's file from the leftover of a join that died.
inline constexpr char kUnfinishedPrefix[] = ".rennox-";
inline constexpr char kUnfinishedSuffix[] = ".tmp";

// Removes from `folder` the unfinished outputs no running join holds: regular
// files of exactly that name (never a symlink, nor a source renamed aside)
// whose lock it can take. Where other machines or daemons may write the
// filesystem (NFS, SMB, FUSE and the like; see WrittenOnlyHere) a lock
// taken here says nothing of a join elsewhere, and the filesystem may have
// no locks at all: there only a file neither written nor changed for a day
// goes, and a lock refused still keeps it. One look through the folder;
// what cannot be locked, looked at or removed stays.
void RemoveLeftOverOutputs(int folder);

}  // namespace rennox::platform
