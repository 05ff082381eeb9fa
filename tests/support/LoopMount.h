#pragma once

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/TempDir.h"

namespace rennox::testing {

// Runs a program quietly and waits for it: true when it exited with 0.
inline bool RunQuietly(std::vector<std::string> arguments)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An empty (sparse) image file of `megabytes` for a filesystem to be made in.
inline bool MakeImage(const std::string& image, long megabytes)
{
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t(megabytes) << 20) == 0;
    if (fd >= 0)
        ::close(fd);
    return sized;
}

// A filesystem made in an image file and mounted through a loop device, or
// a tmpfs, in a fresh temporary folder for as long as the object lives.
// Needs root; SkipReason() says why nothing is mounted.
class LoopMount final {
public:
    // `mkfs` is the command that makes the filesystem, the image's path
    // going last; megabytes is the image's size.
    LoopMount(std::vector<std::string> mkfs, long megabytes)
    {
        if (!MayMount())
            return;
        const std::string image = place_ / "image";
        ::mkdir(Point().c_str(), 0755);
        const bool sized = MakeImage(image, megabytes);
        mkfs.push_back(image);
        const std::string what = mkfs.front();
        if (!sized || !RunQuietly(std::move(mkfs))) {
            skipReason_ = what + " could not make a filesystem image";
            return;
        }
        if (!RunQuietly({"mount", "-o", "loop", image, Point()})) {
            skipReason_ = "cannot mount a loop device here";
            return;
        }
        mounted_ = true;
    }

    // A tmpfs: another filesystem than the test's folder, with no image.
    static LoopMount Tmpfs() { return LoopMount(); }

    ~LoopMount()
    {
        if (mounted_ && ::umount2(Point().c_str(), 0) != 0)
            ::umount2(Point().c_str(), MNT_DETACH);
    }
    LoopMount(LoopMount&& other) = delete;
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& SkipReason() const { return skipReason_; }
    std::string Point() const { return place_ / "mnt"; }

private:
    LoopMount()
    {
        if (!MayMount())
            return;
        ::mkdir(Point().c_str(), 0755);
        if (::mount("tmpfs", Point().c_str(), "tmpfs", 0, "size=64m") != 0) {
            skipReason_ = "cannot mount a tmpfs here";
            return;
        }
        mounted_ = true;
    }

    bool MayMount()
    {
        if (::geteuid() != 0)
            skipReason_ = "mounting a filesystem needs root";
        return skipReason_.empty();
    }

    TempDir place_;
    bool mounted_ = false;
    std::string skipReason_;
};

// A folder bound onto a fresh mount point for as long as the object lives:
// another path to the same filesystem, but another mount. Needs root;
// SkipReason() says why nothing is mounted.
class BindMount final {
public:
    explicit BindMount(const std::string& folder)
    {
        if (::geteuid() != 0) {
            skipReason_ = "bind mounting needs root";
            return;
        }
        if (::mount(folder.c_str(), place_.path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
            skipReason_ = "cannot bind mount here";
            return;
        }
        mounted_ = true;
    }
    ~BindMount()
    {
        if (mounted_ && ::umount2(Point().c_str(), 0) != 0)
            ::umount2(Point().c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& SkipReason() const { return skipReason_; }
    const std::string& Point() const { return place_.path(); }

private:
    TempDir place_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace rennox::testing
