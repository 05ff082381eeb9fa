/*
 * Sets SIGXFSZ to be ignored by the whole process, with no flags.
 */
#include "platform/process/FileSizeSignal.h"

#include <csignal>

namespace rennox::platform {

void IgnoreFileSizeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace rennox::platform
