#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace rennox::testing {

// The ordinary user the permission tests become: what the kernel refuses
// root never shows otherwise.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Why `RunAsNobody` cannot work here, or "" when it can.
inline std::string CannotBecomeNobody()
{
    return ::geteuid() == 0 ? std::string()
                            : "needs root to drop to uid 65534, and runs as uid " + std::to_string(::geteuid());
}

// Runs `body` in a forked child under uid and gid 65534, without
// supplementary groups. The child's failed expectations are printed there;
// the result is false when any failed or the child could not drop its
// privileges.
inline bool RunAsNobody(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace rennox::testing
