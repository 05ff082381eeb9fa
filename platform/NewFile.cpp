/*
 * Makes new files in an open folder, nameless where the filesystem allows it and under a temporary
 * name otherwise; an empty `name` beside an open descriptor tells the caller it has no name yet.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/UniqueName.h"

namespace rennox::platform {

FileDescriptor CreateNewFile(int folder, std::string& name)
{
    name.clear();
    // Readable too: a join that deletes its sources reads its bytes back.
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC;
    // Naming it later goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        FileDescriptor anonymous(::openat(folder, ".", O_TMPFILE | kFlags, 0666));
        if (anonymous.IsOpen())
            return anonymous;
    }
    FileDescriptor named;
    TakeUniqueName(name, ".rennox-", ".tmp", [&](const std::string& candidate) {
        // O_EXCL makes a name already in use fail with EEXIST instead of opening that file.
        named = FileDescriptor(::openat(folder, candidate.c_str(), O_CREAT | O_EXCL | kFlags, 0666));
        return named.IsOpen();
    });
    return named;
}

FileDescriptor MakeProbeFile(int folder)
{
    std::string name;
    FileDescriptor probe = CreateNewFile(folder, name);
    // Only a named probe needs unlinking; either kind then lasts just until its descriptor is
    // closed.
    if (probe.IsOpen() && !name.empty() && ::unlinkat(folder, name.c_str(), 0) != 0) {
        LogFailure("removing a file made to ask the output's filesystem", name, errno);
        probe.Close();
    }
    return probe;
}

}  // namespace rennox::platform
