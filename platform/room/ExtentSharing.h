#pragma once

namespace rennox::platform {

// False only when copies within the filesystem of `folder` certainly take
// room of their own: the filesystem itself refuses to clone, and no server
// makes its copies (which may clone on the server's disk).
bool CopiesMayShareExtents(int folder);

}  // namespace rennox::platform
