#pragma once

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/support/LoopMount.h"
#include "tests/support/TempDir.h"

namespace rennox::testing {

// A FAT filesystem in an image file, mounted for as long as the object
// lives: through the kernel's vfat where the kernel has it, otherwise
// through the FUSE daemon fusefat (mount type fuse.fusefat). Needs root;
// SkipReason() says why nothing is mounted.
class FatMount final {
public:
    explicit FatMount(long megabytes)
    {
        if (::geteuid() != 0) {
            skipReason_ = "mounting a filesystem needs root";
            return;
        }
        const std::string image = place_ / "image";
        ::mkdir(Point().c_str(), 0755);
        const bool sized = MakeImage(image, megabytes);
        if (!sized || !RunQuietly({"mkfs.vfat", image})) {
            skipReason_ = "mkfs.vfat (dosfstools) could not make a FAT image";
            return;
        }
        kernel_ = KernelHasVfat();
        mounted_ = kernel_ ? RunQuietly({"mount", "-t", "vfat", "-o", "loop", image, Point()})
                           : RunQuietly({"fusefat", "-o", "rw+", image, Point()});
        if (!mounted_)
            skipReason_ = kernel_ ? "cannot loop mount a FAT image here" : "fusefat cannot mount a FAT image here";
    }
    ~FatMount()
    {
        if (!mounted_)
            return;
        if (kernel_ ? ::umount2(Point().c_str(), 0) != 0 : !RunQuietly({"fusermount3", "-u", Point()}))
            ::umount2(Point().c_str(), MNT_DETACH);
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& SkipReason() const { return skipReason_; }
    std::string Point() const { return place_ / "mnt"; }

private:
    static bool KernelHasVfat()
    {
        std::ifstream known("/proc/filesystems");
        for (std::string line; std::getline(known, line);) {
            if (line.size() >= 5 && line.compare(line.size() - 5, 5, "\tvfat") == 0)
                return true;
        }
        return false;
    }

    TempDir place_;
    bool kernel_ = false;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace rennox::testing
