#pragma once

namespace rennox::platform {

// Past the file-size limit (ulimit -f) the kernel ends the writing process
// with SIGXFSZ, unless the signal is ignored: then the write fails with
// EFBIG, and the join stops with its message like any other failed write.
// Process-wide; harmless to repeat.
void IgnoreFileSizeSignal();

}  // namespace rennox::platform
