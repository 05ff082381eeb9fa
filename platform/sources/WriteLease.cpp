/*
 * Asks for a write lease and sorts a refusal by errno.
 */
#include "platform/sources/WriteLease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace rennox::platform {

WriteLease AskWriteLease(int fd)
{
    // Set before the lease, as a break may follow at once.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return WriteLease::CannotTell;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
        return WriteLease::Granted;
    return errno == EAGAIN || errno == EBUSY ? WriteLease::OthersHaveItOpen : WriteLease::CannotTell;
}

}  // namespace rennox::platform
