// A filesystem for tests that lies as failing media do: it passes every call
// through to a backing folder until a given number of bytes has been written,
// then acknowledges each further write and fsync without storing the data.
// The files still grow, as a fake-capacity stick's do, so reading them back
// gives zeros where the dropped bytes should be.
//
//   rennox_dropfs <mountpoint> -o backing=<folder>[,keep=<bytes>][,shared][,failing=reads|syncs] [fuse options]
//
// Without keep nothing is dropped. With shared it caches as libfuse does by
// default, as sshfs and the desktop's network shares do: attributes and
// names for a second, so a change made in the backing folder meanwhile, as
// another client of a share would, goes unseen until then. With
// failing=reads or failing=syncs every read or every fsync fails with EIO,
// as on a dying disk.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Options {
    char* backing = nullptr;
    char* keep = nullptr;
    int shared = 0;
    char* failing = nullptr;
};

bool cachedLikeAShare = false;
bool readsFail = false;
bool syncsFail = false;

int backingFolder = -1;
// Bytes still stored before writes start to vanish; negative: no limit.
std::atomic<std::int64_t> budget{-1};

// Paths in the mount start with "/"; relative to the backing folder they
// must not.
std::string Inside(const char* path) { return path[1] == '\0' ? std::string(".") : std::string(path + 1); }

int Fail() { return -errno; }

int Getattr(const char* path, struct stat* status, fuse_file_info* file)
{
    if (file != nullptr)
        return ::fstat(int(file->fh), status) == 0 ? 0 : Fail();
    return ::fstatat(backingFolder, Inside(path).c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int Readlink(const char* path, char* buffer, std::size_t size)
{
    const ssize_t length = ::readlinkat(backingFolder, Inside(path).c_str(), buffer, size - 1);
    if (length < 0)
        return Fail();
    buffer[length] = '\0';
    return 0;
}

int Readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    const int fd = ::openat(backingFolder, Inside(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return Fail();
    }
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int Mkdir(const char* path, mode_t mode)
{
    return ::mkdirat(backingFolder, Inside(path).c_str(), mode) == 0 ? 0 : Fail();
}

int Unlink(const char* path) { return ::unlinkat(backingFolder, Inside(path).c_str(), 0) == 0 ? 0 : Fail(); }

int Rmdir(const char* path) { return ::unlinkat(backingFolder, Inside(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : Fail(); }

int Symlink(const char* target, const char* path)
{
    return ::symlinkat(target, backingFolder, Inside(path).c_str()) == 0 ? 0 : Fail();
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    return ::renameat2(backingFolder, Inside(from).c_str(), backingFolder, Inside(to).c_str(), flags) == 0 ? 0 : Fail();
}

int Link(const char* from, const char* to)
{
    return ::linkat(backingFolder, Inside(from).c_str(), backingFolder, Inside(to).c_str(), 0) == 0 ? 0 : Fail();
}

int Chmod(const char* path, mode_t mode, fuse_file_info* file)
{
    if (file != nullptr)
        return ::fchmod(int(file->fh), mode) == 0 ? 0 : Fail();
    return ::fchmodat(backingFolder, Inside(path).c_str(), mode, 0) == 0 ? 0 : Fail();
}

int Chown(const char* path, uid_t owner, gid_t group, fuse_file_info* file)
{
    if (file != nullptr)
        return ::fchown(int(file->fh), owner, group) == 0 ? 0 : Fail();
    return ::fchownat(backingFolder, Inside(path).c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int Truncate(const char* path, off_t size, fuse_file_info* file)
{
    if (file != nullptr)
        return ::ftruncate(int(file->fh), size) == 0 ? 0 : Fail();
    const int fd = ::openat(backingFolder, Inside(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    const int result = ::ftruncate(fd, size) == 0 ? 0 : Fail();
    ::close(fd);
    return result;
}

int Utimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    if (file != nullptr)
        return ::futimens(int(file->fh), times) == 0 ? 0 : Fail();
    return ::utimensat(backingFolder, Inside(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int Open(const char* path, fuse_file_info* file)
{
    const int fd = ::openat(backingFolder, Inside(path).c_str(), (file->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    file->fh = std::uint64_t(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* file)
{
    const int fd = ::openat(backingFolder, Inside(path).c_str(), file->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return Fail();
    file->fh = std::uint64_t(fd);
    return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* file)
{
    if (readsFail)
        return -EIO;
    const ssize_t got = ::pread(int(file->fh), buffer, size, offset);
    return got < 0 ? Fail() : int(got);
}

// Takes up to `size` bytes from the budget; the rest are to be dropped.
std::size_t Stored(std::size_t size)
{
    std::int64_t left = budget.load();
    for (;;) {
        if (left < 0)
            return size;
        const std::int64_t taken = std::min<std::int64_t>(left, std::int64_t(size));
        if (budget.compare_exchange_weak(left, left - taken))
            return std::size_t(taken);
    }
}

int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* file)
{
    const int fd = int(file->fh);
    const std::size_t stored = Stored(size);
    std::size_t done = 0;
    while (done < stored) {
        const ssize_t written = ::pwrite(fd, buffer + done, stored - done, offset + off_t(done));
        if (written < 0)
            return Fail();
        done += std::size_t(written);
    }
    if (stored < size) {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return Fail();
        const off_t end = offset + off_t(size);
        if (status.st_size < end && ::ftruncate(fd, end) != 0)
            return Fail();
    }
    return int(size);
}

int Statfs(const char*, struct statvfs* status) { return ::fstatvfs(backingFolder, status) == 0 ? 0 : Fail(); }

int Release(const char*, fuse_file_info* file)
{
    ::close(int(file->fh));
    return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* file)
{
    if (syncsFail)
        return -EIO;
    const int fd = int(file->fh);
    return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : Fail();
}

int Fsyncdir(const char*, int, fuse_file_info*) { return ::fsync(backingFolder) == 0 ? 0 : Fail(); }

void* Init(fuse_conn_info* connection, fuse_config* config)
{
    config->use_ino = 1;
    if (cachedLikeAShare)
        return nullptr;
    // The page cache keeps what was written, as it does over a real disk,
    // so only reads that go past it see what the medium holds.
    config->kernel_cache = 1;
    connection->want &= ~unsigned(FUSE_CAP_AUTO_INVAL_DATA);
    // Every lookup and every size comes from the backing folder, as it is.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

fuse_operations Operations()
{
    fuse_operations operations{};
    operations.getattr = Getattr;
    operations.readlink = Readlink;
    operations.mkdir = Mkdir;
    operations.unlink = Unlink;
    operations.rmdir = Rmdir;
    operations.symlink = Symlink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = Chmod;
    operations.chown = Chown;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = Statfs;
    operations.release = Release;
    operations.fsync = Fsync;
    operations.readdir = Readdir;
    operations.fsyncdir = Fsyncdir;
    operations.init = Init;
    operations.create = Create;
    operations.utimens = Utimens;
    return operations;
}

}  // namespace

int main(int argc, char* argv[])
{
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    Options options;
    const fuse_opt known[] = {
        {"backing=%s", offsetof(Options, backing), 0},
        {"keep=%s", offsetof(Options, keep), 0},
        {"shared", offsetof(Options, shared), 1},
        {"failing=%s", offsetof(Options, failing), 0},
        FUSE_OPT_END,
    };
    if (fuse_opt_parse(&args, &options, known, nullptr) != 0 || options.backing == nullptr) {
        std::fprintf(stderr, "usage: %s <mountpoint> -o backing=<folder>[,keep=<bytes>][,failing=reads|syncs]\n",
                     argv[0]);
        return 2;
    }
    backingFolder = ::open(options.backing, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backingFolder < 0) {
        std::perror(options.backing);
        return 2;
    }
    cachedLikeAShare = options.shared != 0;
    readsFail = options.failing != nullptr && std::strcmp(options.failing, "reads") == 0;
    syncsFail = options.failing != nullptr && std::strcmp(options.failing, "syncs") == 0;
    if (options.keep != nullptr)
        budget = std::strtoll(options.keep, nullptr, 10);
    const fuse_operations operations = Operations();
    const int status = fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
