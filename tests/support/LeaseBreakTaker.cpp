// Linked into every test of the ThreadSanitizer build (see
// cmake/RennoxTesting.cmake).
//
// ThreadSanitizer runs a signal's handler on the thread that took the signal
// only once that thread enters or leaves a call it intercepts, or at once
// where the thread waits in one of the blocking calls it knows. A writer
// whose open waits for a join to give its lease back is in neither: had the
// lease break's signal reached it, the handler giving the lease back would
// run only once the kernel stopped waiting for it, lease-break-time (45 s)
// later. So every thread of the test blocks that signal but this file's
// own, which waits for it in pause(), where the handler runs at once.
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

// The signal joins have the kernel announce lease breaks with.
sigset_t LeaseBreaks()
{
    sigset_t breaks;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGURG);
    return breaks;
}

void TakeLeaseBreaksHere()
{
    const sigset_t breaks = LeaseBreaks();
    ::pthread_sigmask(SIG_UNBLOCK, &breaks, nullptr);
}

void* WaitForLeaseBreaks(void*)
{
    TakeLeaseBreaksHere();
    for (;;)
        ::pause();
}

// Before main, so that every thread of the test, all started later, and
// those of the join among them, inherits the blocked signal.
const bool taking = [] {
    const sigset_t breaks = LeaseBreaks();
    ::pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
    pthread_t taker;
    if (::pthread_create(&taker, nullptr, WaitForLeaseBreaks, nullptr) != 0) {
        TakeLeaseBreaksHere();
        return false;
    }
    ::pthread_detach(taker);
    // A forked child has only the thread that forked, which takes the
    // signal itself.
    ::pthread_atfork(nullptr, nullptr, TakeLeaseBreaksHere);
    return true;
}();

}  // namespace
