#pragma once

#include <cstdint>
#include <optional>

#include "platform/files/FileDescriptor.h"

namespace rennox::platform {

// Tells whether another program may have written a file since the watch
// began. Wherever it can, it holds a read lease on the descriptor: the
// kernel breaks it on any open for writing and any truncation, and the lease
// is given back as soon as the signal arrives, so a writer is never held up.
// Where no lease can be had (another user's file, NFS, many FUSE
// filesystems) inotify watches the file instead, which sees the writes made
// through calls on this machine, but not stores into pages another program
// has mapped and already dirtied.
class WriteWatch final {
public:
    // Watches the file open at `fd`, which must stay open while the watch
    // lasts.
    explicit WriteWatch(int fd);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Neither a lease nor inotify could be had: the watch can vouch for
    // nothing.
    bool Blind() const { return mode_ == Mode::Blind; }
    // The watch holds an inotify instance, of which a user has few.
    bool UsesInotify() const { return mode_ == Mode::Watched; }

    // The kernel tells of every open for writing: nobody on this machine
    // can write the file unseen.
    bool Leased() const { return mode_ == Mode::Leased; }

    // True while nobody can have written the file since the watch began
    // (another program that had it open for writing then may have).
    bool Quiet() { return QuietBut(0); }
    // Quiet, but for the file's having been renamed, which a join does
    // itself just before deleting it.
    bool QuietButRenamed();

    // Lets go of the lease or the inotify instance; the watch vouches for
    // nothing after.
    void End();

private:
    enum class Mode {
        Leased,
        Watched,
        OpenForWriting,  // elsewhere, when the watch began: it can write unseen
        Blind,
    };

    bool WatchWithInotify();
    bool QuietBut(std::uint32_t harmless);

    int fd_;
    int slot_ = -1;  // where the signal handler finds the leased descriptor
    Mode mode_ = Mode::Blind;
    FileDescriptor inotify_;
    bool changeSeen_ = false;
};

// Counts the closes of descriptors that could write a file, from now on:
// each ends a writer's session, a trace a program that wrote the file and
// went leaves even within one tick of a coarse clock, where the file's times
// do not move. Sees the writers on this machine, through inotify.
class WriterCloses final {
public:
    // Counts for the file open at `fd`.
    explicit WriterCloses(int fd);

    // How many since it began; nothing where it cannot tell (no inotify
    // instance could be had, or its queue overflowed).
    std::optional<int> Count();

private:
    FileDescriptor inotify_;
    int count_ = 0;
    bool lost_ = false;
};

}  // namespace rennox::platform
