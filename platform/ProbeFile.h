#pragma once

#include "platform/FileDescriptor.h"

namespace rennox::platform {

// An empty regular file in `folder`, there only to ask its filesystem
// something, which no name leads to by the time it is returned: made
// without one where the filesystem can, else under a hidden unique name
// unlinked at once. Closed when nothing can be made.
FileDescriptor MakeProbeFile(int folder);

}  // namespace rennox::platform
