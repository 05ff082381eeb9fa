#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rennox::testing {

// Writes `bytes` over the start of the file, its size unchanged, as another
// program would; with `putTimesBack` it then sets the times it found, as
// `touch -r` or `rsync --inplace -t` do. False when any step failed.
inline bool RewriteStart(const std::string& path, const std::string& bytes, bool putTimesBack)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool done = ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size())
                      && (!putTimesBack || ::futimens(fd, times) == 0);
    return ::close(fd) == 0 && done;
}

// True when both states of a file show the same modification and change
// times: a write between them left no trace in the times.
inline bool SameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace rennox::testing
