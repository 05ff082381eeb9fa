#include "platform/copy/FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

#include "platform/files/PathParts.h"
#include "platform/process/Log.h"

namespace rennox::platform {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// A stretch a disk writes in a fraction of a second, so that a large file's
// progress moves while it is copied; the calls cost nothing beside it.
constexpr std::size_t kLargestCall = std::size_t{64} << 20;
// A copy that is read as it goes tells of every step this large: the
// readers trail it by no more, so they end soon after it, and the bytes
// they read are still in the processor's cache or near it in the page cache.
constexpr std::int64_t kTrailedStep = std::int64_t{4} << 20;

// The errors on which coreutils gives up on copy_file_range for a pair of
// files: they say "not between these two", never "the data is bad".
bool KernelCannotCopy(int error)
{
    switch (error) {
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EINVAL:
    case EBADF:
    case EXDEV:
    case ETXTBSY:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// One call into the kernel: the count moved (0 at the end), or -1 with
// errno set.
ssize_t KernelCopy(int from, off_t& in, int to, off_t& out, std::int64_t most)
{
    for (;;) {
        const ssize_t moved =
            ::copy_file_range(from, &in, to, &out, std::size_t(std::min<std::int64_t>(most, kLargestCall)), 0);
        if (moved >= 0 || errno != EINTR)
            return moved;
    }
}

bool WriteAll(int to, const char* data, std::size_t size, off_t& out)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(to, data, size, out);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= std::size_t(written);
        out += written;
    }
    return true;
}

// One buffer's worth through memory: the count moved (0 at the end), or -1
// with errno set.
ssize_t BufferedCopy(int from, off_t& in, int to, off_t& out, std::int64_t most, char* buffer)
{
    for (;;) {
        const ssize_t got = ::pread(from, buffer, std::size_t(std::min<std::int64_t>(most, kBufferBytes)), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got;
        if (!WriteAll(to, buffer, std::size_t(got), out))
            return -1;
        in += got;
        return got;
    }
}

// A copy one stretch at a time: through the kernel while it can, then
// through a buffer.
class Stretches final {
public:
    // The count moved (0 at the end), or -1 with errno set.
    ssize_t Next(int from, off_t& in, int to, off_t& out, std::int64_t most)
    {
        while (throughKernel_) {
            const ssize_t moved = KernelCopy(from, in, to, out, most);
            // A 0 on the very first call may be a file whose size the kernel
            // does not know (procfs, sysfs), not an empty one.
            const bool sizeUnknown = moved == 0 && first_;
            first_ = false;
            if ((moved < 0 && KernelCannotCopy(errno)) || sizeUnknown)
                throughKernel_ = false;
            else
                return moved;
        }
        if (!buffer_)
            buffer_ = std::make_unique<char[]>(kBufferBytes);
        return BufferedCopy(from, in, to, out, most, buffer_.get());
    }

private:
    bool throughKernel_ = true;
    bool first_ = true;
    std::unique_ptr<char[]> buffer_;
};

// Tells the progress of the end of the copy, however it ends.
class Ending final {
public:
    Ending(CopyProgress* progress, const off_t& in) : progress_(progress), in_(in) {}
    ~Ending()
    {
        if (progress_)
            progress_->End(std::int64_t(in_));
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

private:
    CopyProgress* const progress_;
    const off_t& in_;
};

}  // namespace

void CopyProgress::Start(int to, std::int64_t at)
{
    constexpr const char* kDuplicating = "taking a descriptor of its own to read a copy back";
    FileDescriptor own(::fcntl(to, F_DUPFD_CLOEXEC, 0));
    const int error = own.IsOpen() ? 0 : errno;
    if (!own.IsOpen())
        LogFailure(LogConcern::Copy, kDuplicating, LoggedName(to), error);
    const std::lock_guard lock(mutex_);
    file_ = std::move(own);
    if (!file_.IsOpen())
        unreadable_ = {kDuplicating, error};
    at_ = at;
    started_ = true;
    changed_.notify_all();
}

void CopyProgress::Advance(std::int64_t copied)
{
    const std::lock_guard lock(mutex_);
    copied_ = copied;
    changed_.notify_all();
}

void CopyProgress::End(std::int64_t copied)
{
    const std::lock_guard lock(mutex_);
    copied_ = copied;
    // A copy that never started leaves nothing to read.
    started_ = true;
    ended_ = true;
    changed_.notify_all();
}

void CopyProgress::Stop()
{
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool CopyProgress::Stopped() const
{
    const std::lock_guard lock(mutex_);
    return stopped_;
}

CopyProgress::Copied CopyProgress::WaitPast(std::int64_t seen)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || ended_ || (started_ && copied_ > seen); });
    return {file_.IsOpen() ? Expected<int>(file_.Get()) : Expected<int>(unreadable_), at_, copied_, ended_, stopped_};
}

CopyResult CopyPrefix(int from, int to, std::int64_t at, std::int64_t length, CopyProgress* progress,
                      const std::function<void(std::int64_t copied)>& copying)
{
    off_t in = 0;
    const Ending ending(progress, in);
    if (progress)
        progress->Start(to, at);
    off_t out = off_t(at);
    Stretches stretches;
    // Twice the read-ahead, as for any file read from start to end; merely
    // advice, so its refusal changes nothing.
    ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        const std::int64_t left = length - std::int64_t(in);
        const std::int64_t most = progress ? std::min(left, kTrailedStep) : left;
        if (most <= 0)
            return {std::int64_t(in), 0};
        const ssize_t moved = stretches.Next(from, in, to, out, most);
        if (moved < 0)
            return {std::int64_t(in), errno};
        if (moved == 0)
            return {std::int64_t(in), 0};
        if (progress)
            progress->Advance(std::int64_t(in));
        if (copying)
            copying(std::int64_t(in));
    }
}

CopyResult CopyRange(int from, std::int64_t at, int to, std::int64_t length)
{
    off_t in = off_t(at);
    off_t out = 0;
    Stretches stretches;
    for (;;) {
        const std::int64_t most = length - (std::int64_t(in) - at);
        if (most <= 0)
            return {length, 0};
        const ssize_t moved = stretches.Next(from, in, to, out, most);
        if (moved <= 0)
            return {std::int64_t(in) - at, moved < 0 ? errno : 0};
    }
}

}  // namespace rennox::platform
