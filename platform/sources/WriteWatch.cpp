#include "platform/sources/WriteWatch.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/files/PathParts.h"

namespace rennox::platform {
namespace {

// The descriptors holding a lease, each as itself + 1 (0: a free slot).
// More than a join ever holds at once: the sources of the group waiting for
// its flush, those of the group being checked, and the one being copied.
std::array<std::atomic<int>, 4096> leased{};

int Register(int fd)
{
    // A join holds hundreds of leases while a group waits for its flush;
    // a plain read passes over their slots without locking each.
    for (std::size_t slot = 0; slot < leased.size(); ++slot) {
        int free = 0;
        if (leased[slot].load(std::memory_order_relaxed) == 0 && leased[slot].compare_exchange_strong(free, fd + 1))
            return int(slot);
    }
    return -1;
}

// The kernel wants a lease back. Giving it back at once lets the writer go
// on instead of waiting for lease-break-time (45 s by default); the watch
// sees the lease gone either way. Breaks of several leases at once may come
// as one signal, so every lease with a break pending is given back. Only
// async-signal-safe calls here.
void GiveLeasesBack(int)
{
    const int saved = errno;
    for (const std::atomic<int>& slot : leased) {
        const int fd = slot.load() - 1;
        // A pending break already reads as F_UNLCK.
        if (fd >= 0 && ::fcntl(fd, F_GETLEASE) == F_UNLCK)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    errno = saved;
}

bool LeaseBreaksHandled()
{
    static const bool handled = [] {
        struct sigaction action {};
        action.sa_handler = GiveLeasesBack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGURG, &action, nullptr) == 0;
    }();
    return handled;
}

constexpr std::uint32_t kWrites = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;

// Hands the mask of each event queued on `inotify` to `take` until none is
// left: false where the queue could not be read whole.
template <typename Take>
bool DrainEvents(int inotify, const Take& take)
{
    for (;;) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(inotify, events, sizeof events);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got <= 0)
            return false;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            take(event->mask);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

WriteWatch::WriteWatch(int fd) : fd_(fd)
{
    // Unless told otherwise the kernel announces a break with SIGIO, which
    // would end the program; SIGURG is free.
    if (LeaseBreaksHandled() && ::fcntl(fd_, F_SETSIG, SIGURG) == 0 && (slot_ = Register(fd_)) >= 0) {
        if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            mode_ = Mode::Leased;
            return;
        }
        const int refused = errno;
        leased[std::size_t(slot_)].store(0);
        slot_ = -1;
        // A read lease is refused with EAGAIN exactly while the file is
        // open for writing somewhere.
        if (refused == EAGAIN) {
            mode_ = Mode::OpenForWriting;
            return;
        }
    }
    if (WatchWithInotify())
        mode_ = Mode::Watched;
}

WriteWatch::~WriteWatch() { End(); }

bool WriteWatch::WatchWithInotify()
{
    FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Through the descriptor, so that the watch is on the very file read,
    // whatever its name names by now.
    const std::string self = ThroughProc(fd_);
    if (!inotify.IsOpen() || ::inotify_add_watch(inotify.Get(), self.c_str(), kWrites) < 0)
        return false;
    inotify_ = std::move(inotify);
    return true;
}

bool WriteWatch::QuietButRenamed() { return QuietBut(IN_MOVE_SELF); }

bool WriteWatch::QuietBut(std::uint32_t harmless)
{
    switch (mode_) {
    case Mode::Leased:
        // A pending break already reads as F_UNLCK.
        return ::fcntl(fd_, F_GETLEASE) == F_RDLCK;
    case Mode::Watched:
        // An overflow of the queue or an error reading it may hide a write.
        if (!DrainEvents(inotify_.Get(), [this, harmless](std::uint32_t mask) {
                changeSeen_ = changeSeen_ || (mask & ~harmless) != 0;
            }))
            changeSeen_ = true;
        return !changeSeen_;
    case Mode::OpenForWriting:
    case Mode::Blind:
        break;
    }
    return false;
}

void WriteWatch::End()
{
    if (mode_ == Mode::Leased) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        leased[std::size_t(slot_)].store(0);
        slot_ = -1;
    }
    inotify_.Close();
    mode_ = Mode::Blind;
}

WriterCloses::WriterCloses(int fd) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (inotify_.IsOpen() && ::inotify_add_watch(inotify_.Get(), ThroughProc(fd).c_str(), IN_CLOSE_WRITE) < 0)
        inotify_.Close();
}

std::optional<int> WriterCloses::Count()
{
    if (inotify_.IsOpen() && !lost_ && !DrainEvents(inotify_.Get(), [this](std::uint32_t mask) {
            count_ += (mask & IN_CLOSE_WRITE) != 0 ? 1 : 0;
            lost_ = lost_ || (mask & IN_Q_OVERFLOW) != 0;
        }))
        lost_ = true;
    if (!inotify_.IsOpen() || lost_)
        return std::nullopt;
    return count_;
}

}  // namespace rennox::platform
