#pragma once

namespace rennox::platform {

// Asks the kernel for a write lease on the file open at `fd`, which it
// grants only while no other descriptor of the file is open anywhere (nor
// the file mapped). The lease's break would come as SIGIO, whose default
// action ends the program, so it is asked to come as SIGURG, which is
// ignored but where WriteWatch hands leases back. A granted lease is held
// until the caller changes it.
enum class WriteLease {
    Granted,
    OthersHaveItOpen,
    CannotTell,  // no leases here (NFS), or another user's file
};
WriteLease AskWriteLease(int fd);

}  // namespace rennox::platform
