#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace rennox::testing {

// Debian's par2, which the tests use to make recovery files and to hear a
// second opinion on them; the program never runs it.
struct Par2Run {
    int exitCode = -1;
    std::string output;
};

inline bool Par2Installed() { return std::system("command -v par2 >/dev/null 2>&1") == 0; }

// Runs `command` by the shell in `folder`: its exit code and what it printed.
inline Par2Run RunIn(const std::string& folder, const std::string& command)
{
    Par2Run run;
    FILE* pipe = ::popen(("cd '" + folder + "' && " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// par2's count of data blocks damaged or missing: "You have X out of Y data
// blocks available." gives Y - X; a set found whole prints nothing of it.
inline std::optional<std::uint64_t> Par2DamagedBlocks(const std::string& output)
{
    static const std::regex pattern("You have ([0-9]+) out of ([0-9]+) data blocks available");
    std::smatch match;
    if (!std::regex_search(output, match, pattern))
        return std::nullopt;
    return std::stoull(match[2].str()) - std::stoull(match[1].str());
}

}  // namespace rennox::testing
