#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

#include "platform/files/FileDescriptor.h"

namespace rennox::testing {

// Holds up each open of one file while it lives, as a program that checks
// every open (a virus scanner) does, and lets it through or makes it fail
// with EPERM as `decide` says; or each read of it instead, so that a test
// can act while a file is being copied. `decide` runs on the gate's own
// thread while the opener or reader waits, and hears how many opens or
// reads came before; it must not read the file itself. Needs root and a
// kernel with fanotify permission events; SkipReason() says why there is no
// gate.
//
// The kernel holds the opener until `decide` has returned, but that order
// is one ThreadSanitizer cannot see: a thread reading what `decide` changed
// first calls Answered(), which the gate's thread publishes each answer
// through, or waits until the gate is gone.
class OpenGate final {
public:
    using Decide = std::function<bool(int earlier)>;
    enum class Holds { Opens, Reads };

    OpenGate(const std::string& path, Decide decide, Holds holds = Holds::Opens)
        : decide_(std::move(decide)), group_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)),
          stop_(::eventfd(0, EFD_CLOEXEC))
    {
        const std::uint64_t events = holds == Holds::Opens ? FAN_OPEN_PERM : FAN_ACCESS_PERM;
        if (!group_.IsOpen() || !stop_.IsOpen()
            || ::fanotify_mark(group_.Get(), FAN_MARK_ADD, events, AT_FDCWD, path.c_str()) != 0) {
            skipReason_ = std::string("cannot hold up opens through fanotify (") + std::strerror(errno)
                          + "): that needs root and a kernel with fanotify permission events";
            return;
        }
        answering_ = std::thread([this] { Answer(); });
    }
    ~OpenGate()
    {
        if (!answering_.joinable())
            return;
        const std::uint64_t one = 1;
        while (::write(stop_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        answering_.join();
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool Holding() const { return answering_.joinable(); }
    // How many opens or reads `decide` has answered so far; what it did for
    // them is seen by the caller from here on.
    int Answered() const { return answered_.load(std::memory_order_acquire); }
    const std::string& SkipReason() const { return skipReason_; }

private:
    void Answer()
    {
        pollfd waiting[2] = {{group_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        for (int earlier = 0;;) {
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((waiting[1].revents & POLLIN) != 0)
                return;
            if ((waiting[0].revents & POLLIN) == 0)
                continue;
            alignas(fanotify_event_metadata) char events[4096];
            ssize_t got = ::read(group_.Get(), events, sizeof events);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
            for (; got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                const fanotify_response answer{event->fd, decide_(earlier++) ? __u32{FAN_ALLOW} : __u32{FAN_DENY}};
                answered_.store(earlier, std::memory_order_release);
                // Closed before the opener goes on: held open, it would
                // count as another program's open of the file. The kernel
                // knows the event by the number alone.
                ::close(event->fd);
                if (::write(group_.Get(), &answer, sizeof answer) != sizeof answer)
                    return;
            }
        }
    }

    const Decide decide_;
    platform::FileDescriptor group_;
    platform::FileDescriptor stop_;
    std::atomic<int> answered_ = 0;
    std::thread answering_;
    std::string skipReason_;
};

}  // namespace rennox::testing
