/*
 * Gives callers an open scratch file: an unnamed one is tried first, and when that open fails for
 * whatever reason, a named one is created and unlinked.
 */
#include "platform/ProbeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/UniqueName.h"

namespace rennox::platform {

FileDescriptor MakeProbeFile(int folder)
{
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC;
    FileDescriptor anonymous(::openat(folder, ".", O_TMPFILE | kFlags, 0600));
    if (anonymous.IsOpen())
        return anonymous;
    FileDescriptor named;
    std::string name;
    TakeUniqueName(name, ".rennox-", ".probe", [&](const std::string& candidate) {
        named = FileDescriptor(::openat(folder, candidate.c_str(), O_CREAT | O_EXCL | kFlags, 0600));
        return named.IsOpen();
    });
    // The open descriptor keeps the file usable once its name is gone. If unlinking fails, the
    // caller gets a closed descriptor.
    if (named.IsOpen() && ::unlinkat(folder, name.c_str(), 0) != 0) {
        LogFailure("removing a file made to ask the output's filesystem", name, errno);
        named.Close();
    }
    return named;
}

}  // namespace rennox::platform
