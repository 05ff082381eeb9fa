#pragma once

#include <string>

#include "platform/files/FileDescriptor.h"

namespace rennox::platform {

// A new file in the folder, open for reading and writing, made as any new
// file of the user's is (0666 less the umask, the folder's default ACL).
// Where the filesystem allows it, the file has no name until it is given
// one, so that a crash during a long copy leaves nothing behind; `name` then
// stays empty. Otherwise it is made under a hidden unique name, which goes
// into `name`, and which the next join into the folder removes should this
// process die with it (see LeftOverOutputs.h). Either way it is locked
// against those joins' sweeps; where their sweeps take any file they can
// lock, a file that cannot be locked is not made. Closed when nothing can
// be made.
FileDescriptor CreateNewFile(int folder, std::string& name);

// Gives a file CreateNewFile made without a name the name `name` in the
// folder; fails (EEXIST) where something has that name.
bool LinkNewFile(int fd, int folder, const std::string& name);
// Gives it a hidden unique name instead, which goes into `name`.
bool NameNewFile(int fd, int folder, std::string& name);
// Once the new file has its own name for good, it is nobody's leftover.
void SettleNewFile(int fd);

// An empty regular file in `folder`, there only to ask its filesystem
// something, which no name leads to by the time it is returned. Closed when
// nothing can be made.
FileDescriptor MakeProbeFile(int folder);

}  // namespace rennox::platform
