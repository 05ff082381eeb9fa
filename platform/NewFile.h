#pragma once

#include <string>

#include "platform/FileDescriptor.h"

namespace rennox::platform {

// A new file in the folder, open for reading and writing, made as any new
// file of the user's is (0666 less the umask, the folder's default ACL).
// Where the filesystem allows it, the file has no name until it is given
// one, so that a crash during a long copy leaves nothing behind; `name` then
// stays empty. Otherwise it is made under a hidden unique name, which goes
// into `name`. Closed when nothing can be made.
FileDescriptor CreateNewFile(int folder, std::string& name);

// An empty regular file in `folder`, there only to ask its filesystem
// something, which no name leads to by the time it is returned. Closed when
// nothing can be made.
FileDescriptor MakeProbeFile(int folder);

}  // namespace rennox::platform
