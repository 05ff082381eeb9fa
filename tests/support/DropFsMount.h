#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace rennox::testing {

// rennox_dropfs (tests/support/DropFs.cpp) mounted over a backing folder, both
// in a fresh temporary folder, for as long as the object lives. Mounting
// needs root and /dev/fuse; where either is missing, or the mount fails,
// SkipReason() says why and nothing is mounted.
class DropFsMount final {
public:
    static constexpr const char* kFilesystemType = "fuse.rennox_dropfs";

    // keepBytes < 0: nothing is dropped. Cached like a share: attributes
    // and names are cached for a second.
    enum class Caching { None, LikeAShare };
    // Every read, or every fsync, fails with EIO.
    enum class Failing { Nothing, Reads, Syncs };
    explicit DropFsMount(long long keepBytes = -1, Caching caching = Caching::None, Failing failing = Failing::Nothing)
    {
        if (::geteuid() != 0) {
            skipReason_ = "mounting the test filesystem needs root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skipReason_ = "no usable /dev/fuse here";
            return;
        }
        RemoveStaleMounts();
        ::mkdir(Backing().c_str(), 0755);
        ::mkdir(Point().c_str(), 0755);
        const std::string log = place_ / "dropfs.log";
        std::string options =
            "backing=" + Backing() + ",fsname=rennox_dropfs,subtype=rennox_dropfs" + ",allow_other,default_permissions";
        if (keepBytes >= 0)
            options += ",keep=" + std::to_string(keepBytes);
        if (caching == Caching::LikeAShare)
            options += ",shared";
        if (failing != Failing::Nothing)
            options += failing == Failing::Reads ? ",failing=reads" : ",failing=syncs";
        daemon_ = ::fork();
        if (daemon_ == 0) {
            // A test that dies takes its filesystem with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (logFd >= 0) {
                ::dup2(logFd, 1);
                ::dup2(logFd, 2);
            }
            ::execl(RENNOX_DROPFS, RENNOX_DROPFS, Point().c_str(), "-f", "-o", options.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (daemon_ < 0) {
            skipReason_ = "cannot fork the test filesystem";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!IsMountPoint(Point())) {
            int status = 0;
            if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
                daemon_ = -1;
                skipReason_ = "the test filesystem could not mount: " + ReadLog(log);
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                skipReason_ = "the test filesystem did not mount within 10 s";
                Unmount();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mounted_ = true;
    }

    ~DropFsMount() { Unmount(); }

    DropFsMount(const DropFsMount&) = delete;
    DropFsMount& operator=(const DropFsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& SkipReason() const { return skipReason_; }
    // Where the files are seen through the filesystem, and where they are
    // really stored.
    std::string Point() const { return place_ / "mnt"; }
    std::string Backing() const { return place_ / "backing"; }

    // Ends the mount and waits for the daemon; safe to call twice. The
    // backing folder keeps what really got stored.
    void Unmount()
    {
        if (mounted_ || IsMountPoint(Point())) {
            if (::umount2(Point().c_str(), 0) != 0)
                ::umount2(Point().c_str(), MNT_DETACH);
        }
        mounted_ = false;
        if (daemon_ <= 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(daemon_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(daemon_, SIGKILL);
                ::waitpid(daemon_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        daemon_ = -1;
    }

private:
    static std::vector<std::string> Mounts()
    {
        // Fields: id parent major:minor root mountpoint options ... - type source ...
        std::vector<std::string> points;
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string skip;
            std::string point;
            fields >> skip >> skip >> skip >> skip >> point;
            const std::size_t dash = line.find(" - ");
            if (dash == std::string::npos)
                continue;
            std::istringstream tail(line.substr(dash + 3));
            std::string type;
            tail >> type;
            if (type == kFilesystemType)
                points.push_back(point);
        }
        return points;
    }

    static bool IsMountPoint(const std::string& path)
    {
        for (const std::string& point : Mounts())
            if (point == path)
                return true;
        return false;
    }

    // A test killed before its teardown can leave a mount whose daemon is
    // gone; every access to it fails with ENOTCONN.
    static void RemoveStaleMounts()
    {
        for (const std::string& point : Mounts()) {
            struct stat status {};
            if (::stat(point.c_str(), &status) != 0 && errno == ENOTCONN)
                ::umount2(point.c_str(), MNT_DETACH);
        }
    }

    static std::string ReadLog(const std::string& log)
    {
        std::ifstream in(log);
        std::string text(std::istreambuf_iterator<char>(in), {});
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text.empty() ? "no reason given" : text;
    }

    TempDir place_;
    pid_t daemon_ = -1;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace rennox::testing
