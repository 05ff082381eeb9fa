#pragma once

#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rennox::testing {

// Runs `fuzzer` with these arguments after those every run shares; what it
// prints goes to `log` when one is given, else into the test's output. An
// input that fails is kept in `artifacts`, in the build tree, for whoever
// looks into it.
inline bool RunFuzzer(const std::string& fuzzer, const std::string& dictionary, const std::string& artifacts,
                      std::vector<std::string> arguments, const std::string& log = {})
{
    std::filesystem::create_directories(artifacts);
    arguments.insert(arguments.begin(), {fuzzer, "-dict=" + dictionary, "-timeout=5", "-rss_limit_mb=1024",
                                         "-artifact_prefix=" + artifacts + "/"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (!log.empty()) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0)
                ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The edges libFuzzer last said it had covered, from its "cov: N" figures.
inline std::optional<int> LastCoverage(std::string_view log)
{
    const std::size_t at = log.rfind(" cov: ");
    if (at == std::string_view::npos)
        return std::nullopt;
    try {
        return std::stoi(std::string(log.substr(at + 6, 12)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace rennox::testing
